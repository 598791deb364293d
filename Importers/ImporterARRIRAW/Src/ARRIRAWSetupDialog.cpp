/*
 * Runs the modal dialog in which a user sets how a clip is developed, with a half-size preview of
 * the frame under the scrub slider. The controls write straight into the caller's settings record.
 * Changes to a setting or to the scrub position end in UpdatePreview, which checks the record,
 * reads and decodes the frame, converts it to 8 bits for the view and publishes the same request
 * to the transmitter. HandleARRIRAWSetupDialog loads the layout from the module's resources, runs
 * the dialog and tells whether it was accepted. The dialog belongs to the UI thread; transmit
 * callbacks from other threads reach it through PreviewRefresh alone.
 */
#include "ARRIRAWSetupDialog.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <vector>

#include <boost/make_shared.hpp>

#include <BXTFoundation/Timecode.h>
#include <Clipworks/StillSequence.h>
#include <zilcore/utility/ModuleResources.h>

#include <windows.h>

#include "AlertGuard.h"
#include "ArriHeader.h"
#include "DecoderState.h"
#include "DialogContract.h"
#include "Discard.h"
#include "Instruments.h"
#include "host/HostServices.h"

namespace ARRIRAW::SettingsDialog {

using namespace zilui::ui;

const BXT::String kARRIRAWSetupDialogID = u"com.drovane.osprane.ui.ARRIRAW.Settings.Modal";
// Serves twice: as the name of the layout resource looked up in the module and as the layout name
// given to the dialog's base.
const BXT::String kARRIRAWSetupLayoutName = u"ARRIRAWSetup";

namespace {

// These names are only text for RequireContract, telling which function a broken contract belongs
// to; PlacePreviewView, a step of Initialize, reports under that name too.
constexpr const char* kInitializeName = "ARRIRAW::SettingsDialog::ARRIRAWSetupDialog::Initialize";
constexpr const char* kInitSliderName = "ARRIRAW::SettingsDialog::ARRIRAWSetupDialog::InitSliderNumberEdit";
constexpr const char* kHandleName = "ARRIRAW::SettingsDialog::HandleARRIRAWSetupDialog";
// The preview decodes at half size; the settings check is made for the same scale.
constexpr std::int32_t kPreviewScaleDivisor = 2;

}  // namespace

// The transmit output's callback may run on any thread at any time while the invocation is registered, so
// it never touches the dialog: it posts one preview update to the UI thread, and that reaches the dialog
// only between the preview view's creation and the end of the modal run. Callbacks that come while an
// update is posted or running add nothing.
class PreviewRefresh : public std::enable_shared_from_this<PreviewRefresh> {
 public:
  // The host's thread: nothing may leave. A post that fails leaves nothing posted, so the next callback
  // tries again.
  static void OnTransmitCallback(void* context) {
    // The context is a bare pointer. It stays valid because the dialog's mPreviewRefresh holds the
    // object until after the destructor has reset the transmitter.
    auto* refresh = static_cast<PreviewRefresh*>(context);
    if (!RunNoThrow([refresh] { refresh->Post(); })) refresh->mPosted = false;
  }

  // UI thread only.
  void Attach(ARRIRAWSetupDialog* dialog) { mDialog = dialog; }
  void Detach() { mDialog = nullptr; }

 private:
  void Post() {
    // exchange sets the flag and returns its old value in one step, so of several threads arriving
    // together just one posts. With three callbacks before the UI thread gets round to the task,
    // the first sees false and posts, and the other two see true and return.
    if (mPosted.exchange(true)) return;
    UI_NodeManager* manager = UI_NodeManager::Get(false);
    if (manager == nullptr) {
      mPosted = false;
      return;
    }
    // The task owns a reference, so it can still run after the dialog is gone. It then finds
    // mDialog null and does no more than clear the flag.
    std::shared_ptr<PreviewRefresh> self = shared_from_this();
    manager->PostTask([self] { self->Run(); });
  }

  // Callbacks that come while the update runs are served by it, so an output that keeps asking cannot keep
  // the dialog's loop busy with updates.
  void Run() {
    if (mDialog != nullptr) mDialog->UpdatePreview();
    mPosted = false;
  }

  // A plain pointer is enough here because it is read and written on the UI thread only; mPosted
  // is what the callback threads share with it, hence the atomic.
  ARRIRAWSetupDialog* mDialog = nullptr;
  std::atomic<bool> mPosted{false};
};

// settings and metadata are borrowed, not owned: both must outlive the dialog, since its
// destructor still reads them and may write the record. Initialize uses metadata without a null
// check.
ARRIRAWSetupDialog::ARRIRAWSetupDialog(const BXT::String& layoutName, UI_DrawSupplier* drawSupplier, UI_NodePtr parent,
                                       std::shared_ptr<CW::StillSequence> sequence, ARRIRAWSourceSettings* settings,
                                       const ArriRaw::RawImageMetadata* metadata,
                                       std::shared_ptr<ARRIRAWDecoderState> decoderState, FrameReaderFunc readFrame,
                                       BXT::String startTimecode)
    : zilsorb::UI_Sorb(layoutName, drawSupplier, std::move(parent)),
      mSettings(settings),
      mSequence(std::move(sequence)),
      mMetadata(metadata),
      mReadFrame(readFrame),
      mDecoderState(std::move(decoderState)),
      mStartTimecode(std::move(startTimecode)),
      mPreviewRefresh(std::make_shared<PreviewRefresh>()) {}

ARRIRAWSetupDialog::~ARRIRAWSetupDialog() {
  // The record leaves the dialog only as settings the SDK accepts; an accepted dialog whose last settings it
  // refuses hands the clip's defaults back.
  // Nothing may leave a destructor that also runs while an error unwinds through the dialog.
  RunNoThrow([&] {
    if (mDecoderState && mSettings != nullptr && mMetadata != nullptr &&
        mDecoderState->HasInvalidSettings(kPreviewScaleDivisor, mSettings)) {
      *mSettings = MakeDefaultSourceSettings(*mMetadata);
    }
  });
  // Detaching comes before the teardown that follows, so an update still waiting in the UI
  // thread's queue finds no dialog to call.
  StopPreviewRefresh();
  ReleasePreviewFrame();
  // Drains the pushes, then unregisters: the host calls back no more.
  mTransmitter.reset();
}

void ARRIRAWSetupDialog::StopPreviewRefresh() { mPreviewRefresh->Detach(); }

void ARRIRAWSetupDialog::ReleasePreviewFrame() {
  if (!mPreviewFrame) return;
  // The view must not draw from a buffer that is gone.
  if (mPreviewView != nullptr) mPreviewView->ClearFrame();
  mPreviewFrame.Reset();
}

// Tells two failures apart: an identifier the layout lacks gives null, which the caller may
// handle, while a node of another control type goes to FailTypeConversion.
template <typename Control>
boost::intrusive_ptr<Control> ARRIRAWSetupDialog::FindControl(const char* identifier) const {
  const UI_NodePtr node = GetUINodePtr(identifier, true);
  if (!node) return nullptr;
  boost::intrusive_ptr<Control> control = UI_NodeCast<Control>(node);
  if (!control) FailTypeConversion();
  return control;
}

// For controls the dialog cannot work without: an absent one breaks the contract here, under the
// condition text passed in, instead of surfacing later as a null pointer in a handler.
template <typename Control>
boost::intrusive_ptr<Control> ARRIRAWSetupDialog::RequireControl(const char* identifier, const char* condition,
                                                                 const char* function, const char* file,
                                                                 int line) const {
  boost::intrusive_ptr<Control> control = FindControl<Control>(identifier);
  RequireContract(control != nullptr, condition, function, file, line);
  return control;
}

// The order matters. Each popup is set from the record before its handler is attached, so that
// showing the initial choice cannot run the handler and write to the record. The preview comes
// last because UpdatePreview reads the scrub slider, may refresh the other controls and draws into
// the view.
void ARRIRAWSetupDialog::Initialize() {
  // Popup positions are the table's indices, so the layout's exposure items must stand in the
  // table's order. The map must be filled before SelectExposureFromSettings searches it.
  for (std::size_t position = 0; position < kExposureIndexTable.size(); ++position) {
    mExposureIndexMap[static_cast<std::int32_t>(position)] = kExposureIndexTable[position];
  }
  const ColorTemperatureRange whiteBalance = GetColorTemperatureRange(*mMetadata);

  const UI_NodePtr dialog = GetView();
  RequireContract(dialog != nullptr, "dialog != NULL", kInitializeName, __FILE__, __LINE__);

  mCancelButton = RequireControl<UI_Button>("cancelButton", "mCancelButton != NULL", kInitializeName);
  mCancelButton->NotifyWhenChanged([this](const UI_ControlMessage&) { OnCancel(); });

  mOkButton = RequireControl<UI_Button>("okButton", "mOkButton != NULL", kInitializeName);
  mOkButton->NotifyWhenChanged([this](const UI_ControlMessage&) { OnOk(); });

  mResetButton = RequireControl<UI_Button>("reset", "mResetButton != NULL", kInitializeName);
  mResetButton->NotifyWhenChanged([this](const UI_ControlMessage&) { OnReset(); });

  mColorSpacePopup = RequireControl<UI_Popup>("ColorSpace", "mColorSpacePopup != NULL", kInitializeName);
  // A clip recorded for a video target cannot be shown in Log C; a record that holds it still shows it.
  if (Header::TargetColorSpace(*mMetadata) == 0) mColorSpacePopup->DisableItem(0, true);
  SelectColorSpaceFromSettings();
  mColorSpacePopup->NotifyWhenChanged([this](const UI_ControlMessage&) { OnColorSpaceChanged(); });

  mPreviewStaticControl = RequireControl<UI_StaticImage>("preview", "mPreviewStaticControl != NULL", kInitializeName);
  // This control only marks the place: it is hidden, and PlacePreviewView lays the real preview
  // view over its rectangle.
  mPreviewStaticControl->UI_Hide(true);

  mTimecodeStatic = RequireControl<UI_StaticText>("timecodeStatic", "mTimecodeStatic != NULL", kInitializeName);

  mScrubSlider = RequireControl<UI_Slider>("scrubSlider", "mScrubSlider != NULL", kInitializeName);
  // Frame numbers start at 0, so a clip of 100 frames scrubs from 0 to 99. Without a sequence the
  // range collapses to the single value 0.
  const float lastFrame = static_cast<float>(mSequence ? mSequence->GetNumberOfFrames() - 1 : 0);
  mScrubSlider->SetValueRange(0.0, static_cast<double>(lastFrame));
  mScrubSlider->SetLineSize(1.0);
  mScrubSlider->SetSnapToIntegralValues(true);
  mScrubSlider->NotifyWhenChangedInteractively([this](const UI_ControlMessage&) { OnScrub(); });

  mExposurePopup = RequireControl<UI_Popup>("exposure", "mExposurePopup != NULL", kInitializeName);
  SelectExposureFromSettings();
  mExposurePopup->NotifyWhenChanged([this](const UI_ControlMessage&) { OnExposureChanged(); });

  InitSliderNumberEdit("whiteBalanceSlider", "whiteBalanceHotTextNumber", static_cast<float>(whiteBalance.minimum),
                       static_cast<float>(whiteBalance.maximum), mWhiteBalanceSlider, mWhiteBalanceHotTextNumber);
  mWhiteBalanceSlider->SetLineSize(100.0);
  mWhiteBalanceHotTextNumber->SetDecimalPlaces(0);
  mWhiteBalanceHotTextNumber->SetDecimalPlacesWhileEditing(0);
  mWhiteBalanceHotTextNumber->SetIncrement(100.0);

  InitSliderNumberEdit("tintSlider", "tintHotTextNumber", static_cast<float>(kMinimumTint),
                       static_cast<float>(kMaximumTint), mTintSlider, mTintHotTextNumber);

  // The record goes into the controls first. The other direction would overwrite the caller's
  // temperature and tint with whatever the fresh sliders hold.
  SyncWhiteBalanceAndTint(true);
  // The transmitter must exist before the preview view is placed, because placing it runs the
  // first UpdatePreview, which publishes only to a transmitter already there.
  StartTransmit();
  PlacePreviewView();
}

void ARRIRAWSetupDialog::StartTransmit() {
  // The output is started with the full image size, although the dialog's own preview is half of
  // it in each direction.
  mTransmitter = PreviewTransmitter::Start(Header::ImageWidth(*mMetadata), Header::ImageHeight(*mMetadata),
                                           Header::FrameDurationTicks(*mMetadata), &PreviewRefresh::OnTransmitCallback,
                                           mPreviewRefresh.get());
}

void ARRIRAWSetupDialog::PlacePreviewView() {
  const UI_RectF place = mPreviewStaticControl->UI_GetLocalRectF(true);
  boost::intrusive_ptr<Dialog::PreviewSubView> view(new Dialog::PreviewSubView(place));
  UI_Node* container = mPreviewStaticControl->GetParent();
  RequireContract(container != nullptr, "mPreviewStaticControl->GetParent() != NULL", kInitializeName, __FILE__,
                  __LINE__);
  container->ChildPushBack(view);
  mPreviewView = view;
  // Attaching waits until mPreviewView is set: from here on a posted refresh may run
  // UpdatePreview, and ShowDecodedFrame uses the view without checking it.
  mPreviewRefresh->Attach(this);
  UpdatePreview();
  mPreviewView->UI_SetDisabled(false);
  mPreviewView->UI_SetLocalRectF(place);
  mPreviewView->UI_Show(true);
}

// Ties a slider and a number field into a pair with the same limits, each passing its changes to
// the other. The two out parameters are filled before the handlers are attached, because the
// handlers capture the controls.
void ARRIRAWSetupDialog::InitSliderNumberEdit(const char* sliderID, const char* numberID, float minimum, float maximum,
                                              boost::intrusive_ptr<UI_Slider>& outSlider,
                                              boost::intrusive_ptr<UI_HotTextNumber>& outHotTextNumber) {
  outSlider = RequireControl<UI_Slider>(sliderID, "outSlider != NULL", kInitSliderName);
  outSlider->SetValueRange(static_cast<double>(minimum), static_cast<double>(maximum));

  outHotTextNumber = RequireControl<UI_HotTextNumber>(numberID, "outHotTextNumber != NULL", kInitSliderName);
  outHotTextNumber->SetMinValue(static_cast<double>(minimum));
  outHotTextNumber->SetMaxValue(static_cast<double>(maximum));

  const SyncFnx sync = [this] { SyncWhiteBalanceAndTint(false); };
  // The handlers capture bare pointers on purpose: if each control's handler owned the other
  // control, the two would keep each other alive. The caller's out parameters are dialog members
  // and hold both controls instead.
  UI_Slider* slider = outSlider.get();
  UI_HotTextNumber* number = outHotTextNumber.get();
  outSlider->NotifyWhenChangedInteractively(
      [this, number, sync](const UI_ControlMessage& message) { OnSliderChanged(message, number, sync); });
  outHotTextNumber->NotifyWhenChangedInteractively(
      [this, slider, sync](const UI_ControlMessage& message) { OnHotTextNumberChanged(message, slider, sync); });
}

void ARRIRAWSetupDialog::InstallPostCloseHandler() {
  // Hooks the close itself, so that mCancelled also follows a response that did not come through
  // the dialog's own buttons. A view of another type gets no handler.
  auto handler =
      boost::make_shared<boost::function<bool(int&)>>([this](int& response) { return OnPostClosed(response); });
  if (auto* dialog = dynamic_cast<zilsorb::UI_SorbDialog*>(GetView().get())) dialog->SetOnHandlePostClosedFnx(handler);
}

void ARRIRAWSetupDialog::EndDialog(int response) {
  if (UI_Dialog* dialog = UI_NodeCast<UI_Dialog>(GetView()).get()) dialog->EndModal(response);
}

void ARRIRAWSetupDialog::OnCancel() {
  mCancelled = true;
  EndDialog(kResponseCancel);
}

// Only the colour encoding is taken over here; exposure, temperature and tint were written to the
// record by their own handlers as they changed.
void ARRIRAWSetupDialog::OnOk() {
  mCancelled = false;
  // An encoding the popup has no item for shows no item, and travels on unchanged.
  const int position = mColorSpacePopup->GetSelection();
  if (position >= 0) mSettings->colorEncoding = static_cast<std::uint32_t>(position);
  EndDialog(kResponseOK);
}

void ARRIRAWSetupDialog::OnReset() {
  *mSettings = MakeDefaultSourceSettings(*mMetadata);
  // The controls are refreshed from the record, not the reverse, so the defaults just stored are
  // not overwritten by the old slider positions.
  ShowRecordInControls();
  UpdatePreview();
}

void ARRIRAWSetupDialog::OnColorSpaceChanged() {
  const int position = mColorSpacePopup->GetSelection();
  if (position >= 0) mSettings->colorEncoding = static_cast<std::uint32_t>(position);
  UpdatePreview();
}

void ARRIRAWSetupDialog::OnExposureChanged() {
  // A popup with nothing selected gives a position the map does not hold; the record then keeps
  // its exposure index.
  auto entry = mExposureIndexMap.find(mExposurePopup->GetSelection());
  if (entry != mExposureIndexMap.end()) mSettings->exposureIndex = entry->second;
  UpdatePreview();
}

void ARRIRAWSetupDialog::OnScrub() { UpdatePreview(); }

void ARRIRAWSetupDialog::OnSliderChanged(const UI_ControlMessage& message, UI_HotTextNumber* numberField,
                                         const SyncFnx& sync) {
  const boost::intrusive_ptr<UI_Slider> slider = FindControl<UI_Slider>(message.control->GetIdentifier().c_str());
  if (!slider) return;
  // The field first takes the slider's value as it is. The sync then replaces it, for the white
  // balance with the rounded temperature that also goes into the record.
  numberField->SetValue(slider->GetValue());
  sync();
  UpdatePreview();
}

void ARRIRAWSetupDialog::OnHotTextNumberChanged(const UI_ControlMessage& message, UI_Slider* slider,
                                                const SyncFnx& sync) {
  const boost::intrusive_ptr<UI_HotTextNumber> field =
      FindControl<UI_HotTextNumber>(message.control->GetIdentifier().c_str());
  if (!field) return;
  // The slider must be set before the sync, which reads the sliders alone. In the other order the
  // old slider value would go into the record and back over the number just entered.
  slider->SetValue(field->GetValue());
  sync();
  UpdatePreview();
}

// Only an OK response returns true. A response that is neither OK nor cancel returns false and
// leaves mCancelled as it was.
bool ARRIRAWSetupDialog::OnPostClosed(int& response) {
  if (response == kResponseCancel) {
    mCancelled = true;
    return false;
  }
  if (response == kResponseOK) {
    mCancelled = false;
    return true;
  }
  return false;
}

// Copies in one of two directions, with the sliders in the middle: from the record to sliders and
// fields when fromSettings is true, otherwise from the sliders to record and fields. Both values
// are copied each time, even if just one control moved.
void ARRIRAWSetupDialog::SyncWhiteBalanceAndTint(bool fromSettings) {
  if (fromSettings) {
    mTintSlider->SetValue(mSettings->greenMagentaTint);
    mWhiteBalanceSlider->SetValue(mSettings->correlatedColorTemperature);
  }
  // The rounded temperature goes to the number field in both directions, but into the record only
  // when the user changed something. Merely showing a record therefore never alters its
  // temperature.
  const std::int32_t kelvin = RoundColorTemperature(mWhiteBalanceSlider->GetValue());
  if (!fromSettings) {
    mSettings->greenMagentaTint = mTintSlider->GetValue();
    mSettings->correlatedColorTemperature = kelvin;
  }
  mTintHotTextNumber->SetValue(mTintSlider->GetValue());
  mWhiteBalanceHotTextNumber->SetValue(kelvin);
}

void ARRIRAWSetupDialog::ShowRecordInControls() {
  SyncWhiteBalanceAndTint(true);
  // The popups follow the record too, or they would show one choice while the record holds another.
  SelectColorSpaceFromSettings();
  SelectExposureFromSettings();
}

void ARRIRAWSetupDialog::SelectExposureFromSettings() {
  // An exposure index missing from the table shows the first item, while the record keeps its own
  // value until the user picks another.
  std::int32_t shown = 0;
  for (const auto& [position, exposureIndex] : mExposureIndexMap) {
    if (exposureIndex == mSettings->exposureIndex) shown = position;
  }
  mExposurePopup->SetSelection(shown);
}

void ARRIRAWSetupDialog::SelectColorSpaceFromSettings() {
  const std::uint32_t encoding = mSettings->colorEncoding;
  // The encoding doubles as the item's position. With three items, encoding 2 selects the last
  // one, and encoding 3 or more selects nothing (-1), which OnOk and OnColorSpaceChanged then
  // leave alone in the record.
  mColorSpacePopup->SetSelection(
      encoding < static_cast<std::uint32_t>(mColorSpacePopup->ItemCount()) ? static_cast<int>(encoding) : -1);
}

namespace {

// Where the last preview update spent its time, in nanoseconds (the benchmarks' build): the stages add up
// to the whole, apart from the timecode.
instruments::Instrument sPreviewDecode("preview.decode");    // settings check, frame read and decode at half size
instruments::Instrument sPreviewConvert("preview.convert");  // preview buffer and conversion to 8 bits
instruments::Instrument sPreviewDraw("preview.draw");        // the redraw of what the update changed
instruments::Instrument sPreviewTotal("preview.total");

}  // namespace

void ARRIRAWSetupDialog::UpdatePreview() {
  const instruments::Stopwatch update;
  // Cleared at the start because an update without a decoded frame never reaches these two stages
  // and would otherwise report the times of an earlier one.
  sPreviewConvert.Set(0);
  sPreviewDraw.Set(0);
  // Halved to match kPreviewScaleDivisor, rounding down: 2880 gives 1440, and so does 2881.
  const std::uint32_t width = Header::ImageWidth(*mMetadata) >> 1;
  const std::uint32_t height = Header::ImageHeight(*mMetadata) >> 1;
  const auto frame = static_cast<std::uint32_t>(static_cast<std::uint64_t>(mScrubSlider->GetValue()));
  // The old picture goes before the new one is read, so a frame that cannot be read or converted
  // leaves the view empty instead of showing another frame under the new timecode.
  ReleasePreviewFrame();
  if (mDecoderState && mDecoderState->HasInvalidSettings(kPreviewScaleDivisor, mSettings)) {
    *mSettings = MakeDefaultSourceSettings(*mMetadata);
    // Without this the sliders would keep the refused values, and the next move of either one
    // would write both back into the record.
    ShowRecordInControls();
  }
  host::FrameBuffer decoded = mReadFrame != nullptr
                                  ? mReadFrame(frame, kPreviewScaleDivisor, mSequence, mSettings, &mDecoderState)
                                  : host::FrameBuffer();
  update.Record(sPreviewDecode);

  // The frame's own timecode: counted at the clip's rate from the clip's start.
  BXT::Timecode timecode(Header::FrameRate(*mMetadata) / 1000.0);
  // A start the clip could not give as a timecode counts from 00:00:00:00.
  IgnoreHostAnswer(timecode.SetTime(mStartTimecode));
  // The rate is held in thousandths, so 24000 counts 24 frames to the second: frame 30 of a clip
  // starting at 01:00:00:00 shows 01:00:01:06.
  timecode.IncrementHMSF(0, 0, 0, frame);
  mTimecodeStatic->SetText(timecode.GetString());

  if (decoded) ShowDecodedFrame(std::move(decoded), width, height);

  // Published even if no preview could be shown. By this point the settings have passed the check
  // above or been replaced by defaults, and the decoder state is copied as it stands after the
  // read.
  if (mTransmitter) {
    TransmitFrameRequest request;
    request.frameIndex = frame;
    request.settings = mSettings;
    request.sequence = mSequence;
    request.decoderState = mDecoderState;
    request.readFrame = mReadFrame;
    mTransmitter->Publish(request);
  }
  update.Record(sPreviewTotal);
}

// Takes over the decoded frame and lets it go on return; only the 8-bit copy is kept. Every early
// return leaves mPreviewFrame empty and the view cleared, as UpdatePreview left them.
void ARRIRAWSetupDialog::ShowDecodedFrame(host::FrameBuffer decoded, std::uint32_t width, std::uint32_t height) {
  instruments::Stopwatch stage;
  const ImporterAPI::VPixSuite1* vpix = host::HostServices::VPixSuite();
  const ImporterAPI::VPixCreator2Suite3* creator = host::HostServices::VPixCreatorSuite();
  const ImporterAPI::ImageProcessingSuite2* processing = host::HostServices::ImageProcessingSuite();
  if (vpix == nullptr || creator == nullptr || processing == nullptr) return;

  char* source = nullptr;
  std::int32_t sourceRowBytes = 0, left = 0, top = 0, right = 0, bottom = 0;
  if (vpix->GetPixelAddress(decoded.Get(), ImporterAPI::kVPixAccessReadWrite, &source) != 0 ||
      vpix->GetRowBytes(decoded.Get(), &sourceRowBytes) != 0 ||
      vpix->GetBounds(decoded.Get(), &left, &top, &right, &bottom) != 0) {
    return;
  }
  // The decoder may deliver less than half the image (a clip whose SDK develops the active image itself):
  // the conversion reads no more than the frame holds.
  const auto w = static_cast<std::int32_t>(std::min<std::int64_t>(width, std::int64_t{right} - left));
  const auto h = static_cast<std::int32_t>(std::min<std::int64_t>(height, std::int64_t{bottom} - top));
  // Empty or inverted bounds end here, before a buffer of no size is asked for.
  if (w <= 0 || h <= 0) return;

  host::FrameBuffer preview;
  char* target = nullptr;
  std::int32_t targetRowBytes = 0;
  if (creator->CreateBuffer(preview.Receive(), ImporterAPI::kVPixAccessReadWrite, ImporterAPI::kPreviewPixelFormatBgrx8,
                            w, h, false, 0, 1, 1) != 0 ||
      !preview || vpix->GetPixelAddress(preview.Get(), ImporterAPI::kVPixAccessReadWrite, &target) != 0 ||
      vpix->GetRowBytes(preview.Get(), &targetRowBytes) != 0 ||
      processing->ConvertPixels(ImporterAPI::kDecoderPixelFormat, w, h, sourceRowBytes, 0, source,
                                ImporterAPI::kPreviewPixelFormatBgra8, w, h, targetRowBytes, 0, target,
                                ImporterAPI::kConvertQualityPreview) != 0) {
    return;
  }
  // The member takes the buffer only once the conversion has succeeded, and before the view sees
  // it: the view is given the bare pixel address, so the buffer must stay held until
  // ReleasePreviewFrame clears the view.
  mPreviewFrame = std::move(preview);
  stage.Record(sPreviewConvert);
  // Restarted so that the draw figure does not include the conversion just recorded.
  stage.Restart();
  mPreviewView->SetFrame(mPreviewFrame.Get(), target, w, h);
  stage.Record(sPreviewDraw);
}

bool HandleARRIRAWSetupDialog(const BXT::String& inDialogID, UI_DrawSupplier* drawSupplier, UI_NodePtr parent,
                              std::shared_ptr<CW::StillSequence> sequence, ARRIRAWSourceSettings* settings,
                              const ArriRaw::RawImageMetadata* metadata,
                              std::shared_ptr<ARRIRAWDecoderState> decoderState, FrameReaderFunc readFrame,
                              const BXT::String& startTimecode) {
  RequireContract(inDialogID == kARRIRAWSetupDialogID, "inDialogID == kARRIRAWSetupDialogID", kHandleName, __FILE__,
                  __LINE__);
  HMODULE module = nullptr;
  std::vector<char> layout;
  // Looks the module up by the address of this very function, which finds the library holding the
  // layout and not the host's executable. The reference count is left unchanged, so there is no
  // handle to free afterwards.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&HandleARRIRAWSetupDialog), &module) != 0 &&
      module != nullptr) {
    // A layout not found stays empty, and no dialog is shown.
    IgnoreHostAnswer(zilcore::utility::GetBinaryFromModule(module, kARRIRAWSetupLayoutName, u"SORB", layout));
  }
  // The caller gets the same answer as for a cancelled dialog. The record is untouched, since no
  // dialog was built to edit it.
  if (layout.empty()) return false;
  std::istringstream stream(std::string(layout.begin(), layout.end()));
  ARRIRAWSetupDialog dialog(kARRIRAWSetupLayoutName, drawSupplier, std::move(parent), std::move(sequence), settings,
                            metadata, std::move(decoderState), readFrame, startTimecode);
  // The dialog's whole run happens inside this call; the lines after it already deal with its
  // outcome.
  dialog.ParseSorbScript(stream, false);
  dialog.StopPreviewRefresh();
  // The answer is taken before the dialog is destroyed, and the destructor may still replace
  // refused settings with defaults. The caller should therefore read the record only after this
  // function has returned.
  return !dialog.IsCancelled();
}

}  // namespace ARRIRAW::SettingsDialog
