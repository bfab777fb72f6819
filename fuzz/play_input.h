// Turns arbitrary bytes into a lesson and a run of play and "Notify" calls on the engine's
// C++ interface. Shared by the play fuzzer and the test that replays its corpus.
//
// Layout: the lesson XML, a zero byte, then one byte per operation (a missing zero byte
// means "all XML", played with a fixed default run). The first operation byte also seeds
// the random groups' draw, so every input replays the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "action_random.h"
#include "loader.h"
#include "script_document.h"
#include "script_player.h"

namespace play_input {

// Keeps one input's run short; every single call must return on its own.
constexpr size_t kMaxOperations = 1024;

inline unsigned g_nSeed = 0;
inline unsigned InputSeed() {
    return g_nSeed;
}

inline const char* const kAnswers[] = {"yes", "no", "",  "apple", "fruit",
                                       "a",   "x",  "1", "Yes",   "true"};
inline const char* const kCommands[] = {
    "SetLastAction", "GetActionIndex",    "GetActionCount", "SetInputAct",     "ActionWrong",
    "ActionRight",   "GetRecommendLevel", "GetPTGrade",     "IsPlacementTest", "GetInputCount",
    "IsMasteryTest", "SetInput",          "SetNoInput",     "Unknown"};

class CPlayRun {
public:
    CPlayRun(const uint8_t* data, size_t size) {
        const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
        const size_t xmlSize = zero != nullptr ? static_cast<size_t>(zero - data) : size;
        m_strXml.assign(reinterpret_cast<const char*>(data), xmlSize);
        if (zero != nullptr) {
            m_ops.assign(reinterpret_cast<const char*>(zero + 1), size - xmlSize - 1);
        } else {
            // Start, then steps with answers mixed in.
            m_ops =
                std::string("\x01\x00\x00\x00\x05\x00\x00\x00\x05\x01\x00\x00\x06\x00\x00\x00", 16);
        }
        if (m_ops.size() > kMaxOperations)
            m_ops.resize(kMaxOperations);
    }

    void Run() {
        g_nSeed = m_ops.empty() ? 0u : static_cast<unsigned char>(m_ops[0]);
        SetActionRandomSeedSource(&InputSeed);
        Load();
        for (m_nAt = 0; m_nAt < m_ops.size();) Operate(Next());
        m_player.Clear();
        SetActionRandomSeedSource(nullptr);
    }

private:
    unsigned Next() {
        return m_nAt < m_ops.size() ? static_cast<unsigned char>(m_ops[m_nAt++]) : 0u;
    }

    void Load() { m_player.LoadText(m_strXml); }

    StepCallback Callback() {
        return [this](const StepTexts* texts) {
            ++m_nCallbacks[m_nDepth];
            if (texts != nullptr)
                m_nSeen += texts->id.size() + texts->json.size() + texts->cast.size();
            // A callback may call back into the engine, as the user interface's may.
            if (m_bReenter && m_nDepth == 0) {
                m_bReenter = false;
                ++m_nDepth;
                Operate(Next());
                --m_nDepth;
            }
        };
    }

    void Operate(unsigned op) {
        switch (op % 12) {
            case 0: {
                // Every step calls back exactly once, with a node or with none.
                const size_t before = m_nCallbacks[m_nDepth];
                m_player.PlayNext(Callback());
                if (m_nCallbacks[m_nDepth] != before + 1)
                    __builtin_trap();
                break;
            }
            case 1:
                m_player.Start(Callback());
                break;
            case 2:
                m_player.PlayNextAction();
                break;
            case 3:
                m_player.PlayPreAction();
                break;
            case 4:
                m_player.ReplayAction();
                break;
            case 5:
                m_player.DispatchNotify("SetInput", kAnswers[Next() % std::size(kAnswers)]);
                break;
            case 6:
                m_player.DispatchNotify("SetNoInput", "");
                break;
            case 7: {
                const char* command = kCommands[Next() % std::size(kCommands)];
                m_player.DispatchNotify(command, kAnswers[Next() % std::size(kAnswers)]);
                break;
            }
            case 8:
                Load();
                break;
            case 9:
                m_player.Clear();
                break;
            case 10:
                m_bReenter = true;
                break;
            default: {
                const std::string cast =
                    m_player.GetCastInfo(kAnswers[Next() % std::size(kAnswers)], "");
                m_nSeen += cast.size();
                break;
            }
        }
    }

    std::string m_strXml;
    std::string m_ops;
    size_t m_nAt = 0;
    ScriptPlayer m_player;
    bool m_bReenter = false;
    int m_nDepth = 0;
    size_t m_nCallbacks[2] = {0, 0};  // callbacks seen at each call depth
    size_t m_nSeen = 0;
};

// One whole input: load, play, release.
inline void RunPlayInput(const uint8_t* data, size_t size) {
    CPlayRun run(data, size);
    run.Run();
}

}  // namespace play_input
