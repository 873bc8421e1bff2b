#pragma once
// The update notice: once at start the announcement note is read from a public share of the
// cloud drive. When the note's block for this program announces a newer version, the reader
// is asked whether to open the download address; an author's note is shown in any case.
// Failures show nothing.

#include "text/Text.h"
#include "update/UpdateUi.h"

namespace qw {

/// The note of the share as plain text; "" on any failure.
Text FetchShareNote(TextView shareAddress, TextView sharePassword = {});

/// The note's plain text from the share service's reply (UTF-8 JSON); a reply that is not
/// JSON is taken as the note itself.
Text NoteFromShareReply(const ByteBuffer& reply);

/// The request body the share service expects, for a sequence number, password and key.
Text ShareViewRequestBody(TextView seq, TextView sharePassword, TextView shareKey);

/// Reads the note (the configured share) and shows the boxes; returns the announced version.
Text ShowUpdateNotice(TextView softwareName, TextView localVersion, UpdateUi& ui, bool suppressPrompt = false);

/// The block, version, notes, address and author's note for `softwareName` in a note.
struct NoticeFields
{
    Text version;
    Text notes;
    Text address;
    Text author;
};
NoticeFields ReadNotice(TextView note, TextView softwareName);

} // namespace qw
