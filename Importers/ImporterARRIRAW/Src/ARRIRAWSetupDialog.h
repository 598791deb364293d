// The source settings dialog: a layout-script dialog that edits a private copy of a clip's settings record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <ArriRawSDK/ArriRaw.h>
#include <BXTFoundation/String.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/VPixSuites.h>
#include <zilsorb/UI_Sorb.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_NodeManager.h>

#include "FrameImport.h"
#include "PreviewSubView.h"
#include "PreviewTransmit.h"
#include "SourceSettings.h"

namespace CW {
class StillSequence;
}

namespace ARRIRAW {

class ARRIRAWDecoderState;

namespace SettingsDialog {

class PreviewRefresh;

// The dialog's identifier and its layout's name.
extern const BXT::String kARRIRAWSetupDialogID;
extern const BXT::String kARRIRAWSetupLayoutName;

// Shows the dialog modally over `settings`; true when the user accepted. `parent` may be null.
bool HandleARRIRAWSetupDialog(const BXT::String& inDialogID, zilui::ui::UI_DrawSupplier* drawSupplier,
                              zilui::ui::UI_NodePtr parent, std::shared_ptr<CW::StillSequence> sequence,
                              ARRIRAWSourceSettings* settings, const ArriRaw::RawImageMetadata* metadata,
                              std::shared_ptr<ARRIRAWDecoderState> decoderState, FrameReaderFunc readFrame,
                              const BXT::String& startTimecode);

class ARRIRAWSetupDialog : public zilsorb::UI_Sorb {
 public:
  ARRIRAWSetupDialog(const BXT::String& layoutName, zilui::ui::UI_DrawSupplier* drawSupplier,
                     zilui::ui::UI_NodePtr parent, std::shared_ptr<CW::StillSequence> sequence,
                     ARRIRAWSourceSettings* settings, const ArriRaw::RawImageMetadata* metadata,
                     std::shared_ptr<ARRIRAWDecoderState> decoderState, FrameReaderFunc readFrame,
                     BXT::String startTimecode);
  // Runs while an exception unwinds too: it never throws.
  ~ARRIRAWSetupDialog() override;

  void Initialize() override;
  void InstallPostCloseHandler() override;

  bool IsCancelled() const { return mCancelled; }
  // The modal run is over: from here on nothing the transmit output asks for reaches this dialog.
  void StopPreviewRefresh();
  const Dialog::PreviewSubView* GetPreviewView() const { return mPreviewView.get(); }

 private:
  using SyncFnx = boost::function<void()>;

  void InitSliderNumberEdit(const char* sliderID, const char* numberID, float minimum, float maximum,
                            boost::intrusive_ptr<zilui::ui::UI_Slider>& outSlider,
                            boost::intrusive_ptr<zilui::ui::UI_HotTextNumber>& outHotTextNumber);
  // The control of the identifier, null when the layout has none; raises the host's error when the node is
  // of another kind.
  template <typename Control>
  boost::intrusive_ptr<Control> FindControl(const char* identifier) const;
  // The control of the identifier, which the layout must have: without it the contract `condition` of
  // `function` fails, reported with the caller's file and line; a node of another kind raises the host's
  // type error.
  template <typename Control>
  boost::intrusive_ptr<Control> RequireControl(const char* identifier, const char* condition, const char* function,
                                               const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;

  void OnCancel();
  void OnOk();
  void OnReset();
  void OnColorSpaceChanged();
  void OnExposureChanged();
  void OnScrub();
  void OnSliderChanged(const zilui::ui::UI_ControlMessage& message, zilui::ui::UI_HotTextNumber* numberField,
                       const SyncFnx& sync);
  void OnHotTextNumberChanged(const zilui::ui::UI_ControlMessage& message, zilui::ui::UI_Slider* slider,
                              const SyncFnx& sync);
  bool OnPostClosed(int& response);

  void SyncWhiteBalanceAndTint(bool fromSettings);
  // Every control shows the record: the sliders and their fields, the colour space and the exposure.
  void ShowRecordInControls();
  void SelectExposureFromSettings();
  // The colour space popup shows the record's encoding, or nothing for an encoding it has no item for.
  void SelectColorSpaceFromSettings();
  void UpdatePreview();
  // Registers the transmit invocation when the host has a transmit output (Initialize).
  void StartTransmit();
  // The preview view in place of the hidden placeholder, with the first preview (Initialize).
  void PlacePreviewView();
  void ReleasePreviewFrame();
  // Converts a decoded half-size frame into a new preview buffer and gives it to the view; lets the decoded
  // frame go.
  void ShowDecodedFrame(host::FrameBuffer decoded, std::uint32_t width, std::uint32_t height);
  void EndDialog(int response);

  friend class PreviewRefresh;

  std::map<std::int32_t, std::int32_t> mExposureIndexMap;
  ARRIRAWSourceSettings* mSettings;
  std::shared_ptr<CW::StillSequence> mSequence;
  const ArriRaw::RawImageMetadata* mMetadata;
  FrameReaderFunc mReadFrame;
  std::shared_ptr<ARRIRAWDecoderState> mDecoderState;
  BXT::String mStartTimecode;
  bool mCancelled = true;
  boost::intrusive_ptr<zilui::ui::UI_Popup> mColorSpacePopup;
  boost::intrusive_ptr<zilui::ui::UI_Button> mCancelButton;
  boost::intrusive_ptr<zilui::ui::UI_Button> mOkButton;
  boost::intrusive_ptr<zilui::ui::UI_Button> mResetButton;
  boost::intrusive_ptr<zilui::ui::UI_StaticImage> mPreviewStaticControl;
  boost::intrusive_ptr<zilui::ui::UI_StaticText> mTimecodeStatic;
  boost::intrusive_ptr<zilui::ui::UI_Slider> mScrubSlider;
  boost::intrusive_ptr<zilui::ui::UI_Popup> mExposurePopup;
  boost::intrusive_ptr<zilui::ui::UI_Slider> mWhiteBalanceSlider;
  boost::intrusive_ptr<zilui::ui::UI_HotTextNumber> mWhiteBalanceHotTextNumber;
  boost::intrusive_ptr<zilui::ui::UI_Slider> mTintSlider;
  boost::intrusive_ptr<zilui::ui::UI_HotTextNumber> mTintHotTextNumber;
  // The last preview buffer (8-bit), or none.
  host::FrameBuffer mPreviewFrame;
  // Shared with the container it was added to: the layout library lets go of the window after the modal
  // run, and the dialog still clears the view as it releases the last preview buffer.
  boost::intrusive_ptr<Dialog::PreviewSubView> mPreviewView;
  // The transmit invocation and its serial executor, while the host's output takes frames.
  std::unique_ptr<PreviewTransmitter> mTransmitter;
  // What the transmit output's callback reaches.
  std::shared_ptr<PreviewRefresh> mPreviewRefresh;
};

}  // namespace SettingsDialog
}  // namespace ARRIRAW
