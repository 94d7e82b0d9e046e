// UnloadRecord.h - what a reload folder keeps of the unloads of its script:
// which runs wrote for it and which files each of them made. An unload
// removes only what this record proves is its reload folder's own.
//
// The record lies beside the script, under a name of the tools' own, and is
// only ever replaced whole, once its new text has reached the disk:
//
//   -- The runs of the unload of the database tools ... (the first line)
//   folder VOLUME FILE          the reload folder the record belongs to
//   run TAG VOLUME FILE         a run, and the file it wrote as its script
//   run TAG                     a run that has not written its script yet
//   data VOLUME FILE PATH       a data file of the run above, as the script reads it
//   end
//
// VOLUME and FILE are a FileIdentity's, in sixteen hex digits each.
// A text that is not all of this, in this order, or that belongs to another
// folder, proves nothing: with it, an unload removes no earlier file.
#pragma once

#include "EngineFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace DBToolsEngine {

// The first line of a record: it tells a record from a user's file.
constexpr char kRecordLine[] =
    "-- The runs of the unload of the database tools that wrote for the reload script beside this file.";

// The record's name beside the reload script `scriptName`.
std::string RecordName(const std::string& scriptName);

struct RecordedFile {
    std::string path; // as the run's script reads it
    FileIdentity identity;
};

struct RecordedRun {
    std::string tag;
    FileIdentity script; // unknown until the run has written its script
    std::vector<RecordedFile> data;
};

// The text of the record of `runs`, kept by the reload folder `folder`.
std::string RecordText(const FileIdentity& folder, const std::vector<RecordedRun>& runs);

// The runs of a record's text; none when the text is not a whole record, or
// is the record of another folder than `folder`.
std::optional<std::vector<RecordedRun>> ParseRecord(const std::string& text, const FileIdentity& folder);

} // namespace DBToolsEngine
