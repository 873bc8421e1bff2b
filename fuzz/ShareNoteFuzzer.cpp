// The share service's reply and the note it carries, over any bytes: the note is read out
// of the reply as data and its fields are pieces of the note.
#include "FuzzInput.h"
#include "update/UpdateNotice.h"

#include <QGuiApplication>

namespace {

QGuiApplication* g_application = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_application = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    const qw::ByteBuffer reply(data, data + size);
    const Text note = NoteFromShareReply(reply);
    const NoticeFields fields = ReadNotice(note, "Quillnote");
    for (const Text* field : {&fields.version, &fields.notes, &fields.address, &fields.author})
        Require(field->empty() || note.find(*field) != Text::npos);
    return 0;
}
