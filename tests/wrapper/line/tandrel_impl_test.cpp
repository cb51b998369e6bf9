// The line orchestrator against recording adapters and the stand-in configuration service: what
// reaches the adapter at a join, when a join is ignored, how adapters are replaced and retired.
#include <gtest/gtest.h>

#include <QPointer>

#include "line_fixture.h"
#include "named_case.h"
#include "qt_test_support.h"

namespace {

using ::PrintTo;  // found by argument-dependent lookup for the rows below

// The service names vendor "rec-a" from the start, so a first join creates the adapter tagged
// "rec-a#1" unless a test changes the answer before it. Changing the answer between two joins is
// how the tests make the orchestrator meet another vendor.
class TandrelImplTest : public LineFixture {
protected:
    void SetUp() override { StartService(Answer(QStringLiteral("rec-a"))); }
};

// `deviceCall` is a pattern for QString::arg: %1 takes the device type, %2 the id and name joined
// by a comma, so "SetAudioDevice(%1,%2)" becomes "SetAudioDevice(2,spk,Speaker)".
struct ReplayCase {
    const char* name;
    bool useVac;
    QString deviceCall;
};

class TandrelImplReplayTest : public TandrelImplTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(TandrelImplReplayTest, JoinReplaysStoredStateInOrder) {
    const QString call = GetParam().deviceCall;
    // Chosen while there is no adapter, in an order other than the type order.
    m_line->SetAudioDevice(false, 3, QStringLiteral("vac"), QStringLiteral("Music"));
    // The flag is true for this device and false for the other two, yet each row expects one call
    // name for all three: the flag of the join decides how stored devices are replayed, not the
    // flag they were stored with.
    m_line->SetAudioDevice(true, 1, QStringLiteral("mic"), QStringLiteral("Mic"));
    m_line->SetAudioDevice(false, 2, QStringLiteral("spk"), QStringLiteral("Speaker"));
    m_line->MuteAudioDevice(1, true);
    // Only the mute of type 1 is replayed. This one, EnableNs, the role and the token are missing
    // from the expected list, which is compared whole, so a join that began to send them would
    // fail here.
    m_line->MuteAudioDevice(2, true);
    m_line->EnableAec(true);
    m_line->EnableNs(true);
    m_line->SetUserRole(2);
    m_line->SetNewToken(QStringLiteral("early"));
    ASSERT_TRUE(m_journal->isEmpty());

    Join(QStringLiteral("room-1"), GetParam().useVac);

    // The mute goes out twice, before Init and again after the devices. The devices come in type
    // order 1, 2, 3 although they were set as 3, 1, 2, and JoinChannel is last, when the adapter
    // has its state.
    const QStringList expected = {
        QStringLiteral("MuteAudioDevice(1,true)"),
        QStringLiteral("Init"),
        call.arg(1).arg(QStringLiteral("mic,Mic")),
        call.arg(2).arg(QStringLiteral("spk,Speaker")),
        call.arg(3).arg(QStringLiteral("vac,Music")),
        QStringLiteral("MuteAudioDevice(1,true)"),
        QStringLiteral("EnableAec(true)"),
        QStringLiteral("JoinChannel(tok,room-1,alice,42)"),
    };
    EXPECT_EQ(Calls(QStringLiteral("rec-a#1")), expected);
    // No result has been emitted yet, so the state is 1, joining; a successful result makes it 2
    // and a failed one 0.
    EXPECT_EQ(m_line->JoinState(), 1);
    EXPECT_EQ(Adapter()->GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("app-rec-a"));
}

INSTANTIATE_TEST_SUITE_P(
    Vac, TandrelImplReplayTest,
    ::testing::Values(ReplayCase{"vac", true, QStringLiteral("SetVacAudioDevice(%1,%2)")},
                      ReplayCase{"direct", false, QStringLiteral("SetAudioDevice(%1,%2)")}),
    [](const auto& info) { return std::string(info.param.name); });

// With no device stored the replay has no device calls, but the mute and EnableAec still go out
// with an explicit false, so the adapter is told these values even when nobody chose them.
TEST_F(TandrelImplTest, JoinWithNothingStoredSendsUnmutedRecordingAndAecOff) {
    Join(QStringLiteral("room-1"));
    const QStringList expected = {
        QStringLiteral("MuteAudioDevice(1,false)"),         QStringLiteral("Init"),
        QStringLiteral("MuteAudioDevice(1,false)"),         QStringLiteral("EnableAec(false)"),
        QStringLiteral("JoinChannel(tok,room-1,alice,42)"),
    };
    EXPECT_EQ(Calls(QStringLiteral("rec-a#1")), expected);
    EXPECT_TRUE(
        m_log.Contains(QStringLiteral("QXINFO:TandrelImpl SetupAudioDeviceMuteState type: 1, muted: 0")));
}

enum class Before { Joining, Joined, JoinFailed };

// The rows with "bob" show that the user name takes no part in the comparison: joining room-1 as
// bob while alice is joining or joined still counts as the same join.
struct RepeatCase {
    const char* name;
    Before before;
    QString secondUname;
    bool ignored;
};

class TandrelImplRepeatTest : public TandrelImplTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(TandrelImplRepeatTest, IdenticalJoinIsIgnoredUnlessIdle) {
    Join(QStringLiteral("room-1"));
    // For Joining nothing is emitted and the state stays 1. The other two emit a result that is
    // true just for Joined, so JoinFailed brings the state back to 0 before the second join.
    if (GetParam().before != Before::Joining) {
        emit Adapter()->SigJoinedChannel(GetParam().before == Before::Joined, QStringLiteral("42"));
    }
    const QStringList added = Join(QStringLiteral("room-1"), false, GetParam().secondUname);
    if (GetParam().ignored) {
        EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char(' ')).toStdString();
        // An ignored join stops before the configuration service is asked: the count stays at the
        // one request of the first join, and the adapter hears nothing.
        EXPECT_EQ(RequestCount(), 1);
        EXPECT_TRUE(m_log.Contains(QStringLiteral("same: 1")));
    } else {
        EXPECT_EQ(RequestCount(), 2);
        ASSERT_FALSE(added.isEmpty());
        EXPECT_EQ(added.last(),
                  QStringLiteral("rec-a#1:JoinChannel(tok,room-1,%1,42)").arg(GetParam().secondUname));
        // A failed join left no channel to leave, so the repeat reaches JoinChannel without a
        // LeaveChannel, unlike a change of channel.
        EXPECT_FALSE(added.contains(QStringLiteral("rec-a#1:LeaveChannel")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repeat, TandrelImplRepeatTest,
    ::testing::Values(RepeatCase{"joining", Before::Joining, QStringLiteral("alice"), true},
                      RepeatCase{"joined", Before::Joined, QStringLiteral("alice"), true},
                      RepeatCase{"joined_other_user_name", Before::Joined, QStringLiteral("bob"), true},
                      RepeatCase{"joining_other_user_name", Before::Joining, QStringLiteral("bob"), true},
                      RepeatCase{"after_failed_join", Before::JoinFailed, QStringLiteral("alice"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TandrelImplTest, NewChannelLeavesFirstThenFetchesAgainWithTheSameAdapter) {
    Join(QStringLiteral("room-1"));
    RecordingLineAdapter* first = Adapter();
    emit first->SigJoinedChannel(true, QStringLiteral("42"));
    ASSERT_EQ(m_line->JoinState(), 2);

    const QStringList added = Join(QStringLiteral("room-2"));

    // The second answer names the same vendor, so the adapter object is kept and set up again:
    // Init is expected once more under the same tag, and nothing is retired.
    EXPECT_EQ(Adapter(), first);
    EXPECT_EQ(RequestCount(), 2);
    // first() and last() need a non-empty list, so this check has to be fatal. Three is the least
    // that can hold LeaveChannel, Init and JoinChannel.
    ASSERT_GE(added.size(), 3);
    EXPECT_EQ(added.first(), QStringLiteral("rec-a#1:LeaveChannel"));
    EXPECT_TRUE(added.contains(QStringLiteral("rec-a#1:Init")));
    EXPECT_EQ(added.last(), QStringLiteral("rec-a#1:JoinChannel(tok,room-2,alice,42)"));
    EXPECT_EQ(m_line->RetiredCount(), 0);
}

TEST_F(TandrelImplTest, VendorChangeRetiresTheOldAdapterAndSilencesIt) {
    Join(QStringLiteral("room-1"));
    // QPointer turns null when the object is deleted, so the isNull() check below can tell an
    // adapter that is merely retired from one that is gone, before the test emits through it.
    QPointer<RecordingLineAdapter> old = Adapter();
    m_service->SetAnswer(Answer(QStringLiteral("rec-b")));

    Join(QStringLiteral("room-2"));

    const QStringList oldCalls = Calls(QStringLiteral("rec-a#1"));
    // LeaveChannel appears twice: the join of another channel sends the first, while the join to
    // room-1 is still pending, and retiring the adapter sends the second, followed by
    // StopCaptureThread and UnInit.
    const QStringList retirement = {QStringLiteral("LeaveChannel"), QStringLiteral("LeaveChannel"),
                                    QStringLiteral("StopCaptureThread"), QStringLiteral("UnInit")};
    EXPECT_EQ(oldCalls.mid(oldCalls.size() - retirement.size()), retirement);
    ASSERT_NE(Adapter(), nullptr);
    EXPECT_EQ(Adapter()->Tag(), QStringLiteral("rec-b#1"));
    EXPECT_EQ(Calls(QStringLiteral("rec-b#1")).last(), QStringLiteral("JoinChannel(tok,room-2,alice,42)"));
    EXPECT_EQ(Adapter()->GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("app-rec-b"));
    EXPECT_EQ(m_line->RetiredCount(), 1);
    ASSERT_FALSE(old.isNull());

    int joined = 0;
    QObject::connect(m_line.get(), &TandrelImpl::SigJoinedChannel, [&joined] { ++joined; });
    // The retired adapter reports first and must not be heard; had it stayed connected beside the
    // new one, the count would be 2.
    emit old->SigJoinedChannel(true, QStringLiteral("42"));
    emit Adapter()->SigJoinedChannel(true, QStringLiteral("42"));
    EXPECT_EQ(joined, 1);
}

TEST_F(TandrelImplTest, RetiredAdapterIsDeletedBetween120And150SecondsLater) {
    Join(QStringLiteral("room-1"));
    QPointer<ILineManufacturerImpl> old = m_line->CurrentAdapter();
    m_service->SetAnswer(Answer(QStringLiteral("rec-b")));
    Join(QStringLiteral("room-2"));
    ASSERT_EQ(m_line->RetiredCount(), 1);
    const QDateTime retiredAt = m_now;

    // Each purge tick stands for 30 s of the injected clock; the clock moves only between ticks.
    const QString tick = QStringLiteral("QXINFO:TandrelImpl::deleteLineImpls");
    // This text begins with the tick text, but count() on the list compares whole lines, so a
    // deletion line is not taken for a tick. It ends at "0x" because the pointer value differs
    // from run to run.
    const QString deletion = QStringLiteral("QXINFO:TandrelImpl::deleteLineImpls impl: 0x");
    int ticks = m_log.Lines().count(tick);
    QDateTime deletedAt;
    // The purge runs on the event loop while ages are measured with `m_now`. The clock moves after
    // a new tick and stops once the deletion line is seen, so `deletedAt` is the time that tick
    // saw. Waiting for `old` as well covers a deletion that completes later than its log line.
    ASSERT_TRUE(RunEventsUntil([&] {
        if (!deletedAt.isValid() && m_log.Contains(deletion)) {
            deletedAt = m_now;
        }
        const int seen = m_log.Lines().count(tick);
        if (seen > ticks && !deletedAt.isValid()) {
            ticks = seen;
            m_now = m_now.addSecs(30);
        }
        return deletedAt.isValid() && old.isNull();
    }));
    const qint64 age = retiredAt.secsTo(deletedAt);
    // The ticks see ages 0, 30, 60, 90, 120 and 150. At exactly 120 the adapter must still be
    // kept, so the tick at 150 deletes it; the upper bound fails if the purge lets that tick pass.
    EXPECT_GT(age, 120);
    EXPECT_LE(age, 150);
    EXPECT_EQ(m_line->RetiredCount(), 0);
    EXPECT_TRUE(m_journal->contains(QStringLiteral("rec-a#1:destroyed")));
    EXPECT_FALSE(m_journal->contains(QStringLiteral("rec-b#1:destroyed")));
}

TEST_F(TandrelImplTest, UnknownVendorRetiresTheAdapterAndAKnownOneComesBack) {
    Join(QStringLiteral("room-1"));
    m_service->SetAnswer(Answer(QStringLiteral("no-such-vendor")));

    Join(QStringLiteral("room-2"));

    EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
    EXPECT_EQ(m_line->RetiredCount(), 1);
    const QStringList oldCalls = Calls(QStringLiteral("rec-a#1"));
    // Just the end of the journal is compared, which is the retirement itself; the LeaveChannel
    // for the change of channel comes before it.
    EXPECT_EQ(oldCalls.mid(oldCalls.size() - 3),
              (QStringList{QStringLiteral("LeaveChannel"), QStringLiteral("StopCaptureThread"),
                           QStringLiteral("UnInit")}));
    // The list is compared whole, so the failed creation must be reported once and not again by
    // the steps that follow.
    EXPECT_EQ(ConfigErrors(), QStringList{QStringLiteral("lineManufacturerImpl nullptr")});
    EXPECT_EQ(m_initedFalse, 1);

    // The vendor named before the unknown one gets a fresh adapter.
    m_service->SetAnswer(Answer(QStringLiteral("rec-a")));
    Join(QStringLiteral("room-3"));
    ASSERT_NE(Adapter(), nullptr);
    // The number in the tag counts the adapters made under that name, so "#2" proves that a new
    // one was created and the retired "#1" was not taken back.
    EXPECT_EQ(Adapter()->Tag(), QStringLiteral("rec-a#2"));
    EXPECT_EQ(Calls(QStringLiteral("rec-a#2")).last(), QStringLiteral("JoinChannel(tok,room-3,alice,42)"));
}

TEST_F(TandrelImplTest, UnknownVendorAtTheFirstJoinEndsWithoutAnAdapter) {
    m_service->SetAnswer(Answer(QStringLiteral("agora-not-built")));
    Join(QStringLiteral("room-1"));
    EXPECT_EQ(m_line->CurrentAdapter(), nullptr);
    // State 0 is idle, so the same join sent again would not be ignored as a repeat.
    EXPECT_EQ(m_line->JoinState(), 0);
    EXPECT_EQ(ConfigErrors(), QStringList{QStringLiteral("lineManufacturerImpl nullptr")});
    EXPECT_EQ(m_initedFalse, 1);
    EXPECT_TRUE(m_journal->isEmpty());
}

TEST_F(TandrelImplTest, FailedFetchGoesOnWithTheEarlierAdapter) {
    Join(QStringLiteral("room-1"));
    // The non-zero "code" makes this a failed answer, and its "msg" is the text reported as the
    // error.
    m_service->SetAnswer(QStringLiteral(R"({"code":3,"msg":"busy","data":{}})"));

    const QStringList added = Join(QStringLiteral("room-2"));

    EXPECT_EQ(ConfigErrors(), QStringList{QStringLiteral("busy")});
    EXPECT_EQ(m_initedFalse, 1);
    // In contrast to an unknown vendor, a failed fetch leaves the adapter in place: the one from
    // room-1 joins room-2 with the configuration it already has.
    EXPECT_EQ(Adapter()->Tag(), QStringLiteral("rec-a#1"));
    ASSERT_FALSE(added.isEmpty());
    EXPECT_EQ(added.last(), QStringLiteral("rec-a#1:JoinChannel(tok,room-2,alice,42)"));
    // The earlier configuration stays.
    EXPECT_EQ(Adapter()->GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("app-rec-a"));
}

struct ResultCase {
    const char* name;
    bool ret;
    int state;
};

class TandrelImplJoinResultTest : public TandrelImplTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(TandrelImplJoinResultTest, JoinResultIsPassedOnAndStartsTheCaptureThread) {
    Join(QStringLiteral("room-1"));
    QList<QPair<bool, QString>> results;
    QObject::connect(m_line.get(), &TandrelImpl::SigJoinedChannel,
                     [&results](bool ret, const QString& uid) { results.append(qMakePair(ret, uid)); });

    // The user id differs from the 42 used in the join, so the check below proves that the id
    // comes from the adapter's signal and not from the join's arguments.
    emit Adapter()->SigJoinedChannel(GetParam().ret, QStringLiteral("4242"));

    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].first, GetParam().ret);
    EXPECT_EQ(results[0].second, QStringLiteral("4242"));
    EXPECT_EQ(m_line->JoinState(), GetParam().state);
    // The capture thread is started for either result, also after a failure, where the state ends
    // at 0.
    EXPECT_EQ(Calls(QStringLiteral("rec-a#1")).last(), QStringLiteral("StartCaptureThread"));
}

INSTANTIATE_TEST_SUITE_P(Result, TandrelImplJoinResultTest,
                         ::testing::Values(ResultCase{"success", true, 2}, ResultCase{"failure", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeaveCase {
    const char* name;
    bool ret;
    int stateAfterResult;
};

class TandrelImplLeaveTest : public TandrelImplTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(TandrelImplLeaveTest, LeaveStopsCaptureAndOnlyASuccessfulResultEndsTheJoin) {
    Join(QStringLiteral("room-1"));
    emit Adapter()->SigJoinedChannel(true, QStringLiteral("42"));
    QList<bool> results;
    QObject::connect(m_line.get(), &TandrelImpl::SigLeavedChannel,
                     [&results](bool ret) { results.append(ret); });

    const int before = m_journal->size();
    m_line->LeaveChannel();
    EXPECT_EQ(m_journal->mid(before), (QStringList{QStringLiteral("rec-a#1:LeaveChannel"),
                                                   QStringLiteral("rec-a#1:StopCaptureThread")}));
    // Asking to leave does not change the state; it waits for the adapter's result, and a failed
    // result keeps it at 2.
    EXPECT_EQ(m_line->JoinState(), 2);

    emit Adapter()->SigLeavedChannel(GetParam().ret);
    EXPECT_EQ(results, QList<bool>{GetParam().ret});
    EXPECT_EQ(m_line->JoinState(), GetParam().stateAfterResult);
}

INSTANTIATE_TEST_SUITE_P(Leave, TandrelImplLeaveTest,
                         ::testing::Values(LeaveCase{"success", true, 0}, LeaveCase{"failure", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TandrelImplTest, CommandsReachTheAdapterOnceItExists) {
    Join(QStringLiteral("room-1"));
    struct {
        std::function<void()> command;
        QString call;
    } cases[] = {
        {[this] { m_line->SetUserRole(2); }, QStringLiteral("SetUserRole(2)")},
        {[this] { m_line->SetNewToken(QStringLiteral("t2")); }, QStringLiteral("SetNewToken(t2)")},
        {[this] { m_line->EnableNs(true); }, QStringLiteral("EnableNs(true)")},
        {[this] { m_line->EnableAec(false); }, QStringLiteral("EnableAec(false)")},
        {[this] { m_line->MuteAudioDevice(2, true); }, QStringLiteral("MuteAudioDevice(2,true)")},
        {[this] { m_line->SetAudioDevice(true, 3, QStringLiteral("v"), QStringLiteral("Music")); },
         QStringLiteral("SetVacAudioDevice(3,v,Music)")},
        {[this] { m_line->SetAudioDevice(false, 1, QStringLiteral("m"), QStringLiteral("Mic")); },
         QStringLiteral("SetAudioDevice(1,m,Mic)")},
        {[this] { m_line->UnInit(); }, QStringLiteral("UnInit")},
    };
    for (const auto& c : cases) {
        const int before = m_journal->size();
        c.command();
        // Comparing with a one-element list requires exactly one call for each command, neither a
        // repeat nor a replay of other stored state. The leading SetAudioDevice argument picks the
        // method at once: true gives SetVacAudioDevice, false SetAudioDevice.
        EXPECT_EQ(m_journal->mid(before), QStringList{QStringLiteral("rec-a#1:") + c.call});
    }
}

TEST_F(TandrelImplTest, AdapterEventsArePassedOn) {
    Join(QStringLiteral("room-1"));
    QStringList events;
    TandrelImpl* line = m_line.get();
    QObject::connect(line, &TandrelImpl::SigInited,
                     [&](bool v) { events << QStringLiteral("inited %1").arg(v); });
    QObject::connect(line, &TandrelImpl::SigUnInited, [&] { events << QStringLiteral("uninited"); });
    QObject::connect(line, &TandrelImpl::SigAudioVolumeIndication, [&](const QString& uid, uint volume) {
        events << QStringLiteral("volume %1 %2").arg(uid).arg(volume);
    });
    QObject::connect(line, &TandrelImpl::SigMuteAudioDeviceResult, [&](bool rec, bool mute, bool ok) {
        events << QStringLiteral("mute %1 %2 %3").arg(rec).arg(mute).arg(ok);
    });
    QObject::connect(line, &TandrelImpl::SigRequestToken,
                     [&](const QString& old) { events << QStringLiteral("token %1").arg(old); });
    QObject::connect(line, &TandrelImpl::SigUserArrive,
                     [&](qint64 id) { events << QStringLiteral("arrive %1").arg(id); });
    QObject::connect(line, &TandrelImpl::SigUserLeave,
                     [&](qint64 id) { events << QStringLiteral("leave %1").arg(id); });

    RecordingLineAdapter* adapter = Adapter();
    // A successful init is not passed on: the expected list starts with "inited 0", which comes
    // from the second emit.
    emit adapter->SigInited(true);
    emit adapter->SigInited(false);
    emit adapter->SigUnInited();
    emit adapter->SigAudioVolumeIndication(QStringLiteral("7"), 200);
    emit adapter->SigMuteAudioDeviceResult(true, false, true);
    emit adapter->SigRequestToken(QStringLiteral("old"));
    emit adapter->SigUserArrive(-2);  // an unsigned id above 2^63, bit for bit
    emit adapter->SigUserLeave(9);

    const QStringList expected = {QStringLiteral("inited 0"),     QStringLiteral("uninited"),
                                  QStringLiteral("volume 7 200"), QStringLiteral("mute 1 0 1"),
                                  QStringLiteral("token old"),    QStringLiteral("arrive -2"),
                                  QStringLiteral("leave 9")};
    EXPECT_EQ(events, expected);
}

TEST_F(TandrelImplTest, DestructionRetiresAndDeletesEveryAdapter) {
    Join(QStringLiteral("room-1"));
    m_service->SetAnswer(Answer(QStringLiteral("rec-b")));
    Join(QStringLiteral("room-2"));
    ASSERT_EQ(m_line->RetiredCount(), 1);
    const int before = m_journal->size();

    // The journal is read right after reset(), with no event loop in between, so the destructor
    // itself has to delete the adapters and cannot leave them to a later event or purge tick.
    m_line.reset();

    const QStringList added = m_journal->mid(before);
    // The adapter in use goes through the full retirement before it is deleted. The one retired
    // earlier had these calls already and is only expected to be destroyed, after these four
    // entries.
    EXPECT_EQ(
        added.mid(0, 4),
        (QStringList{QStringLiteral("rec-b#1:LeaveChannel"), QStringLiteral("rec-b#1:StopCaptureThread"),
                     QStringLiteral("rec-b#1:UnInit"), QStringLiteral("rec-b#1:destroyed")}));
    EXPECT_TRUE(added.contains(QStringLiteral("rec-a#1:destroyed")));
}

}  // namespace
