// Cutting the studio link's byte stream into frames, fed in the pieces a socket may deliver.
#include "wrapper/shell/studio_frame_reader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <ostream>

#include "obs_log_capture.h"

namespace {

// Takes a signed length, so a case can build a header that no real payload gives, such as -1.
QByteArray Length(int32_t length) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<int32_t>(length, bytes.data());
    return bytes;
}

// Builds the frame by hand instead of calling StudioFrameReader::Frame, so a mistake shared by
// Frame and Next cannot hide itself.
QByteArray F(const QByteArray& payload) { return Length(static_cast<int32_t>(payload.size())) + payload; }

struct FramingCase {
    const char* label;
    QList<QByteArray> notifications;     // bytes arriving per socket notification
    // Needs one entry per notification, with an empty list where no frame was completed.
    QList<QList<QByteArray>> delivered;  // payloads handed on after each notification
    int warnings;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.label; }

// In SplitInsideLength the first notification holds 2 of the 4 length bytes, so nothing comes out.
// The second brings the other 2, "abc" and a whole frame "d", so both payloads come out together.
// A zero-length frame is expected to vanish: it gives no empty payload and does not stop the
// frames behind it.
const FramingCase kCases[] = {
    {"TwoFramesInOneNotification", {F("one") + F("two")}, {{"one", "two"}}, 0},
    {"ZeroLengthBetweenTwo", {F("one") + F("") + F("two")}, {{"one", "two"}}, 0},
    {"SplitInsidePayload", {F("hello").left(6), F("hello").mid(6)}, {{}, {"hello"}}, 0},
    {"SplitInsideLength", {F("abc").left(2), F("abc").mid(2) + F("d")}, {{}, {"abc", "d"}}, 0},
    {"ByteByByte",
     {"\x02", QByteArray(1, '\0'), QByteArray(1, '\0'), QByteArray(1, '\0'), "o", "k"},
     {{}, {}, {}, {}, {}, {"ok"}},
     0},
    {"FourBytesWaitForMore", {Length(3), "xyz"}, {{}, {"xyz"}}, 0},
    {"FrameAndHalf", {F("first") + F("second").left(5), F("second").mid(5)}, {{"first"}, {"second"}}, 0},
    {"NegativeLengthDropsBuffer", {F("ok") + Length(-1) + "junk", F("after")}, {{"ok"}, {"after"}}, 1},
    {"HugeLengthDropsBuffer", {Length(64 * 1024 * 1024 + 1) + "rest", F("next")}, {{}, {"next"}}, 1},
    // A 64 MiB length, then silence: waiting for it would swallow every later frame, the studio's
    // heartbeats too.
    {"SixtyFourMiBThenSilenceThenAGoodFrame",
     {Length(64 * 1024 * 1024), {}, F("next")},
     {{}, {}, {"next"}},
     1},
    {"JustAboveTheBoundDropsBuffer",
     {Length(StudioFrameReader::kMaxFrameLength + 1), F("next")},
     {{}, {"next"}},
     1},
    {"LargestLengthWaits", {Length(StudioFrameReader::kMaxFrameLength) + "abc"}, {{}}, 0},
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, HandsOnWholePayloadsInOrder) {
    ObsLogCapture log;
    StudioFrameReader reader;
    ASSERT_EQ(GetParam().notifications.size(), GetParam().delivered.size());
    for (int i = 0; i < GetParam().notifications.size(); ++i) {
        reader.Append(GetParam().notifications[i]);
        QList<QByteArray> got;
        // Next is called until it returns false, because one notification can complete several
        // frames.
        QByteArray payload;
        while (reader.Next(&payload)) got << payload;
        EXPECT_EQ(got, GetParam().delivered[i]) << "after notification " << i;
    }
    // Counted over the whole case, so a warning repeated on a later notification fails it too.
    EXPECT_EQ(log.Count("QXWARN:"), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FrameTest, PayloadIsPrecededByItsLittleEndianLength) {
    const QByteArray payload(100, 'j');
    const QByteArray frame = StudioFrameReader::Frame(payload);
    ASSERT_EQ(frame.size(), 104);
    // The explicit size is needed because the literal holds zero bytes; without it the array would
    // end after the first byte.
    EXPECT_EQ(frame.left(4), QByteArray("\x64\x00\x00\x00", 4));
    EXPECT_EQ(frame.mid(4), payload);
    // 0x012345 has a different value in each of its low three bytes, so a wrong byte order shows;
    // a length of 100 fills only one.
    EXPECT_EQ(StudioFrameReader::Frame(QByteArray(0x012345, 'x')).left(4), QByteArray("\x45\x23\x01\x00", 4));
}

TEST(FrameTest, BufferedBytesShrinkAsFramesAreTaken) {
    StudioFrameReader reader;
    // 7 bytes of the whole frame plus 3 length bytes of the next make 10.
    reader.Append(F("abc") + F("de").left(3));
    EXPECT_EQ(reader.Buffered(), 10);
    QByteArray payload;
    ASSERT_TRUE(reader.Next(&payload));
    EXPECT_EQ(reader.Buffered(), 3);
    // A failed Next must leave the 3 bytes in place, or the rest appended below could not complete
    // the frame.
    EXPECT_FALSE(reader.Next(&payload));
    reader.Append(F("de").mid(3));
    ASSERT_TRUE(reader.Next(&payload));
    EXPECT_EQ(payload, "de");
    EXPECT_EQ(reader.Buffered(), 0);
}

}  // namespace
