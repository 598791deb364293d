// Selector 38: the user edits a clip's source settings in the modal dialog.
#include <cstring>

#include <BXTFoundation/String.h>
#include <Clipworks/StillSequence.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilui/ui/UI_NodeManager.h>
#include <zilworkspace/workspace/WorkspaceUtils.h>

#include "ARRIRAWSetupDialog.h"
#include "ClipInfo.h"
#include "ClipOpen.h"
#include "DecoderState.h"
#include "FrameImport.h"
#include "ImporterARRIRAW.h"
#include "SourceSettings.h"

namespace ARRIRAW {

ImporterAPI::Result ShowSettingsDialog(const host::HostServices&, ImporterAPI::SettingsDialogClipRec& clipRecord,
                                       ImporterAPI::SettingsDialogBufferRec& bufferRecord) {
  ImporterAPI::SettingsDialogClipRec* clip = &clipRecord;
  ImporterAPI::SettingsDialogBufferRec* buffer = &bufferRecord;
  if (buffer->buffer == nullptr) {
    // The host asks for the record's size this way.
    buffer->length = kSourceSettingsSize;
    return ImporterAPI::kResultNoError;
  }
  if (buffer->flag != 0) return ImporterAPI::kResultNoError;
  // A block shorter than a record is no record of ours: nothing is read or written past its end.
  if (buffer->length < kSourceSettingsSize) return ImporterAPI::kResultBadSettingsRecord;
  ARRIRAWSourceSettings settings;
  std::memcpy(&settings, buffer->buffer, kSourceSettingsSize);
  if (settings.tag != kSourceSettingsTag) return ImporterAPI::kResultBadSettingsRecord;

  // No path names no clip: the same answer as a path that names none.
  if (clip->path == nullptr) return ImporterAPI::kResultFileError;
  std::shared_ptr<CW::StillSequence> sequence =
      CW::CreateStillSequenceFromExampleFile(BXT::MakeStringFromTerminated(clip->path));
  if (!sequence) return ImporterAPI::kResultFileError;
  ArriRaw::RawImageMetadata metadata;
  std::shared_ptr<ARRIRAWDecoderState> decoderState;
  // The dialog shows the whole developed picture; its frames are not cached.
  const ImporterAPI::Result read = ReadFirstFrame(-1, sequence, metadata, decoderState, FrameExtent::kDevelopedImage);
  if (read != ImporterAPI::kResultNoError) return read;
  const BXT::String startTimecode = BXT::MakeString(FormatStartTimecode(metadata));

  zilui::ui::UI_NodePtr parent = zilworkspace::workspace::WorkspaceUtils::FindMainTopLevelWindow();
  // A host without a UI shows no dialog; the record stays as it is.
  zilui::ui::UI_NodeManager* manager = zilui::ui::UI_NodeManager::Get(false);
  if (manager == nullptr) return ImporterAPI::kResultNoError;

  if (SettingsDialog::HandleARRIRAWSetupDialog(SettingsDialog::kARRIRAWSetupDialogID, manager->GetDefaultDrawSupplier(),
                                               parent, sequence, &settings, &metadata, decoderState, &ReadFrame,
                                               startTimecode)) {
    std::memcpy(buffer->buffer, &settings, kSourceSettingsSize);
  }
  return ImporterAPI::kResultNoError;
}

}  // namespace ARRIRAW
