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
#include <vector>

#include "action_random.h"
#include "loader.h"
#include "script_document.h"
#include "script_node.h"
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

// What a host that keeps a node's texts (as the add-on frame does with its JS strings)
// holds: the id and cast once, the descriptions under their keys.
class CKeptTexts : public CHostTexts {
public:
    std::string m_id;
    std::string m_cast;
    std::string m_json[kKept];
};

// The texts a host keeping them would hand on for a step, keeping them as it goes.
inline void TakeKeptTexts(const StepTexts& texts, std::string* id, std::string* json,
                          std::string* cast) {
    std::unique_ptr<CHostTexts>& place = *texts.hostTexts;
    CKeptTexts* kept = static_cast<CKeptTexts*>(place.get());
    if (!texts.written) {
        *id = kept->m_id;
        *json = kept->m_json[texts.kept];
        *cast = kept->m_cast;
        return;
    }
    *id = texts.id;
    *json = texts.json;
    *cast = texts.cast;
    if (kept == nullptr) {
        kept = new CKeptTexts();
        place.reset(kept);
        kept->m_id = texts.id;
        kept->m_cast = texts.cast;
    }
    kept->m_json[kept->Take(texts.key)] = texts.json;
}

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

    // Keeps the texts of each node as a host would and hands those on while they are
    // current; `log`, when given, receives the texts of every step.
    void KeepTexts(bool keep, std::vector<std::string>* log) {
        m_bKeep = keep;
        m_pLog = log;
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
            if (texts != nullptr) {
                std::string id = texts->id;
                std::string json = texts->json;
                std::string cast = texts->cast;
                if (m_bKeep)
                    TakeKeptTexts(*texts, &id, &json, &cast);
                m_nSeen += id.size() + json.size() + cast.size();
                if (m_pLog != nullptr)
                    m_pLog->push_back(id + '\n' + json + cast);
            } else if (m_pLog != nullptr) {
                m_pLog->push_back("null");
            }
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
    bool m_bKeep = false;
    std::vector<std::string>* m_pLog = nullptr;
};

// One whole input: load, play, release.
inline void RunPlayInput(const uint8_t* data, size_t size) {
    CPlayRun run(data, size);
    run.Run();
}

// The texts of every step of one input, played plainly or by a host that keeps them.
inline std::vector<std::string> StepLog(const uint8_t* data, size_t size, bool keep) {
    std::vector<std::string> log;
    CPlayRun run(data, size);
    run.KeepTexts(keep, &log);
    run.Run();
    return log;
}

}  // namespace play_input
