// StandinSettings: what a test tells the simulated channel before it starts, read from the
// environment when the engine is initialised (AGORA_STANDIN_* variables, listed below).
//
// Read once on the caller's thread of initialize(); immutable afterwards.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace agora::standin {

struct ScheduledCommand {
    int afterMs = 0;      // after the join succeeded
    std::string command;  // a control-channel line
};

struct StandinSettings {
    std::string callLogPath;      // AGORA_STANDIN_CALL_LOG: calls and events, one tab-separated line each
    std::string sentWavPath;      // AGORA_STANDIN_SENT_WAV: the sent audio of the last join
    std::string controlPath;      // AGORA_STANDIN_CONTROL: FIFO of run-time commands
    int joinDelayMs = 50;         // AGORA_STANDIN_JOIN_DELAY_MS: joinChannel -> outcome event
    unsigned int uidForZero = 0;  // AGORA_STANDIN_UID: uid given for a join asking 0 (0: random)
    std::vector<std::pair<unsigned int, unsigned int>> users;  // AGORA_STANDIN_USERS "uid[:volume],..."
    std::vector<ScheduledCommand> afterJoin;  // AGORA_STANDIN_AFTER_JOIN "ms command;ms command"
    int micToneHz = 0;                        // AGORA_STANDIN_MIC "tone:HZ[:AMPLITUDE]" (default silence)
    int micAmplitude = 0;
    int recordRate = 0;  // AGORA_STANDIN_RECORD_FORMAT "RATE:CHANNELS" (0: from the profile)
    int recordChannels = 0;
    // AGORA_STANDIN_FAIL: operations that fail with -1, comma-separated: create (the engine creation
    // gives null), initialize, join, leave, query1, query3, query4 (queryInterface of that id),
    // parameters (setParameters), object (setObject), bool (setBool).
    std::set<std::string> failures;

    static StandinSettings FromEnvironment();
    bool fails(const std::string& what) const { return failures.count(what) != 0; }
};

}  // namespace agora::standin
