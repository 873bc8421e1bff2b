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

/// The request's sequence number as the share's own page makes it: ten thousand times the
/// time in milliseconds since 1970 plus a random whole number below 9,999 (`random` in
/// [0, 1)), in double arithmetic, written as a script writes that number.
Text ShareRequestSequence(long long unixMilliseconds, double random);

/// How a script writes a number with a whole value from 1 to 1e21: the shortest digits
/// that read back as it, then zeros up to its magnitude ("17660000000012340").
Text ScriptWholeNumberText(double value);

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
