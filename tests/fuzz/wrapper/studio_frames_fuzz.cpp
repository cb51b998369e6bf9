// The studio link's frame reader fed the same bytes whole and in pieces. The first byte says how
// many of the following bytes are piece sizes (cycled over the rest of the input, the stream).
// Properties: every payload is non-empty and within the bound; up to the first bad length (the
// reader drops what it holds there, which depends on what has arrived) the same payloads come out
// however the bytes are split, and without a bad length all of them and the same bytes buffered; the
// payloads framed again read back unchanged in any split, with no drop.
#include <util/base.h>

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wrapper/shell/studio_frame_reader.h"

namespace {

int g_drops = 0;

void CountDrops(int level, const char*, va_list, void*) {
    if (level == LOG_WARNING) ++g_drops;
}

struct Run {
    QList<QByteArray> beforeDrop;  // payloads taken before the first drop
    QList<QByteArray> all;
    int drops = 0;
    int64_t buffered = 0;
};

Run Read(const QByteArray& stream, const std::vector<int>& pieces) {
    Run run;
    g_drops = 0;
    StudioFrameReader reader;
    int at = 0;
    size_t next = 0;
    while (at < stream.size()) {
        const int size = pieces.empty() ? stream.size() : pieces[next++ % pieces.size()];
        reader.Append(stream.mid(at, size));
        at += size;
        QByteArray payload;
        while (reader.Next(&payload)) {
            if (payload.isEmpty() || payload.size() > StudioFrameReader::kMaxFrameLength) std::abort();
            if (g_drops == 0) run.beforeDrop << payload;
            run.all << payload;
        }
        if (reader.Buffered() < 0 || reader.Buffered() > stream.size()) std::abort();
    }
    run.drops = g_drops;
    run.buffered = reader.Buffered();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (base_set_log_handler(&CountDrops, nullptr), true);
    (void)quiet;
    if (size == 0) return 0;
    const size_t count = std::min<size_t>(data[0] % 16, size - 1);
    std::vector<int> pieces;
    for (size_t i = 0; i < count; ++i) pieces.push_back(data[1 + i] + 1);
    const QByteArray stream(reinterpret_cast<const char*>(data + 1 + count),
                            static_cast<int>(size - 1 - count));

    const Run whole = Read(stream, {});
    const Run split = Read(stream, pieces);
    if (whole.beforeDrop != split.beforeDrop) std::abort();
    if (whole.drops == 0 && split.drops == 0 &&
        (whole.all != split.all || whole.buffered != split.buffered)) {
        std::abort();
    }
    // The first bad length sits at the same place of the stream in both.
    if ((whole.drops == 0) != (split.drops == 0)) std::abort();

    QByteArray framed;
    for (const QByteArray& payload : whole.all) framed += StudioFrameReader::Frame(payload);
    const Run again = Read(framed, pieces);
    if (again.drops != 0 || again.all != whole.all || again.buffered != 0) std::abort();
    return 0;
}
