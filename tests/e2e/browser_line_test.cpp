// Browser guests on the in-house line: the guest page in headless chromium (tools/guest/browser_guest.py),
// served by the gateway front, in the same room as the real tandrel32. What the page hears is measured
// inside the page, by the WebAudio analyser behind its level meters.
#include <chrono>

#include "media_line_fixture.h"

using namespace std::chrono_literals;
using qxrtc::test::PeerProcess;

namespace {

constexpr auto kLineLimit = 40s;
constexpr auto kBrowserLimit = 60s;  // chromium's start, the page's join and its media coming up
constexpr double kSecondPageHz = 880;
// A tone at a third of full scale reads about -45 dB in the page's analyser; a missing one reads its
// floor of -100.
constexpr double kHeardDb = -65;
constexpr double kSilentDb = -85;
constexpr double kMeterHeardDbfs = -60;  // the page's level meter (RMS) of a user who speaks
// The browser's own processing of the microphone (echo cancellation, noise suppression, gain control)
// brings the page's steady tone down to about 2800 in the host's playback; muted, it is 0.
constexpr double kPageToneFloor = 1000;

}  // namespace

class BrowserLineTest : public QxrtcMediaLineTest {
protected:
    // A page and the id Janus gave it; the test fails when it does not join.
    struct Page {
        PeerProcess* process = nullptr;
        uint64_t id = 0;
        QString uid() const { return QString::number(id); }
    };

    Page JoinPage(const std::string& name, double hz) {
        Page page{&m_harness.startBrowserGuest(name, m_room.toStdString(), hz), 0};
        const std::optional<Json::Value> joined = page.process->waitEvent("joined", kBrowserLimit);
        EXPECT_TRUE(joined) << name << " did not join";
        if (joined) {
            page.id = (*joined)["id"].asUInt64();
        }
        return page;
    }

    // The level of `hz` in what `page` receives from `id`, over a second, as the page measures it.
    static double PageHears(const Page& page, uint64_t id, double hz) {
        const int asked = page.process->countEvents("tone");
        page.process->send("tone " + std::to_string(id) + " " + std::to_string(hz) + " 1");
        const std::optional<Json::Value> tone = page.process->waitEvent("tone", 30s, {}, asked);
        return tone && (*tone)["db"].isNumeric() ? (*tone)["db"].asDouble() : -1000;
    }

    // Waits until the page hears `hz` from `id` (its subscription needs a moment after "feed_up").
    static double PageHearsSoon(const Page& page, uint64_t id, double hz) {
        double db = -1000;
        PollUntil([&] { return (db = PageHears(page, id, hz)) > kHeardDb; }, 40);
        return db;
    }

    bool Arrived(const Page& page, bool arrive) const {
        return m_studio->WaitFor(
            Notice("LINE_USERLIST_CHANGE", {{"user_id", page.uid()}, {"is_user_arrive", arrive}}), 1,
            kLineLimit);
    }

    QString m_room = "5311";
};

TEST_F(BrowserLineTest, PagesHearTheHostAreHeardMuteAndComeAndGo) {
    ASSERT_TRUE(StartDispatch());
    ASSERT_NO_FATAL_FAILURE(StartQxrtcLine());
    SendContext();
    Join("tok", m_room, "0", false);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));
    const std::vector<uint64_t> confirmed = HostIdsConfirmedByJanus();
    ASSERT_EQ(confirmed.size(), 1u);
    const uint64_t hostId = confirmed[0];

    // The studio sees the page arrive, and its volumes follow the page's microphone.
    const Page page = JoinPage("browser-1", kGuestHz);
    ASSERT_NE(page.id, 0u);
    ASSERT_TRUE(page.process->waitEvent("published", kBrowserLimit));
    ASSERT_TRUE(Arrived(page, true));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(page.uid(), 0); }, 40));

    // The page hears the host's microphone, and not itself; its meter of the host moves.
    ASSERT_TRUE(page.process->waitEvent("feed_up", kLineLimit,
                                        [&](const Json::Value& e) { return e["id"].asUInt64() == hostId; }));
    EXPECT_GT(PageHearsSoon(page, hostId, kMicHz), kHeardDb);
    EXPECT_LT(PageHears(page, hostId, kGuestHz), kSilentDb);
    const int listed = page.process->countEvents("levels");
    page.process->send("levels");
    const std::optional<Json::Value> levels = page.process->waitEvent("levels", 30s, {}, listed);
    ASSERT_TRUE(levels);
    bool hostMetered = false;
    for (const Json::Value& user : (*levels)["users"]) {
        if (user["id"].asUInt64() == hostId) {
            hostMetered = user["level"].isNumeric() && user["level"].asDouble() > kMeterHeardDbfs;
        }
    }
    EXPECT_TRUE(hostMetered) << (*levels).toStyledString();

    // The host hears the page's microphone in its playback; the page's mute silences it.
    Listening hostHears = StartListening(m_harness.playedPath());
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    const double pageLevel = Level(hostHears, kGuestHz);
    EXPECT_GT(pageLevel, kPageToneFloor);
    size_t mark = m_studio->Received().size();
    page.process->send("mute");
    ASSERT_TRUE(page.process->waitEvent("muted"));
    ASSERT_TRUE(PollUntil([&] { return SilentFrom(page.uid(), mark); }));
    hostHears = StartListening(hostHears.path);
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    EXPECT_LT(Level(hostHears, kGuestHz), kMutedShare * pageLevel);
    mark = m_studio->Received().size();
    page.process->send("unmute");
    ASSERT_TRUE(page.process->waitEvent("unmuted"));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(page.uid(), mark); }));

    // A second page joins: the studio and the first page see it, it hears the host and is heard; then
    // it leaves and both see it go.
    const Page second = JoinPage("browser-2", kSecondPageHz);
    ASSERT_NE(second.id, 0u);
    ASSERT_TRUE(Arrived(second, true));
    ASSERT_TRUE(page.process->waitEvent(
        "feed_up", kLineLimit, [&](const Json::Value& e) { return e["id"].asUInt64() == second.id; }));
    EXPECT_GT(PageHearsSoon(page, second.id, kSecondPageHz), kHeardDb);
    EXPECT_GT(PageHearsSoon(second, hostId, kMicHz), kHeardDb);
    EXPECT_GT(PageHearsSoon(second, page.id, kGuestHz), kHeardDb);
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(second.uid(), 0); }, 40));
    second.process->send("leave");
    ASSERT_TRUE(second.process->waitEvent("left", 20s));
    ASSERT_TRUE(Arrived(second, false));
    ASSERT_TRUE(page.process->waitEvent(
        "feed_left", kLineLimit, [&](const Json::Value& e) { return e["id"].asUInt64() == second.id; }));

    // The first page leaves as well; the host stays on the line.
    page.process->send("leave");
    ASSERT_TRUE(page.process->waitEvent("left", 20s));
    ASSERT_TRUE(Arrived(page, false));
    EXPECT_TRUE(m_studio->Matching(Result("LEAVE_CHANNEL", {})).empty());
    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);
}
