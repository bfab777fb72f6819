// Turns arbitrary bytes into a saved play state, whole, damaged or made up, restored on a
// lesson of the play fuzzer's corpus, and the play that follows. Shared by the state
// fuzzer and the test that replays its corpus.
//
// Layout: a byte choosing the lesson, a byte n, n operations played before saving, a byte
// choosing what is done to the state (kept, bytes changed with the check made right again,
// cut, or replaced by the rest of the input), the bytes that change it, and operations
// played after the restore, which are the same n operations when none are left.
// Checks: a whole state restores, and play then goes on exactly as the saved play does; a
// refused state (-1) leaves play as it was; an accepted one plays on without a fault and
// saves a state that restores again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "play_state.h"
#include "script_player.h"

namespace state_input {

constexpr size_t kMaxOperations = 256;

inline const char* const kAnswers[] = {"yes", "no", "", "apple", "fruit", "a", "1"};
inline const char* const kCommands[] = {"SetLastAction", "GetActionIndex", "SetInputAct",
                                        "ActionWrong",   "ActionRight",    "GetRecommendLevel",
                                        "GetPTGrade",    "GetActionCount", "GetInputCount"};

// The XML part of a play-corpus input (before its first zero byte).
inline std::string LessonOf(const std::string& input) {
    return input.substr(0, input.find('\0'));
}

// The lessons of the play fuzzer's corpus folder.
inline std::vector<std::string> LessonsIn(const std::string& folder) {
    std::vector<std::string> lessons;
    for (const auto& file : corpus_files::FilesIn(folder))
        lessons.push_back(LessonOf(corpus_files::ReadBytes(file)));
    return lessons;
}

class CStateRun {
public:
    explicit CStateRun(const std::vector<std::string>& lessons) : m_lessons(lessons) {}

    // "" when every check held, else what failed.
    std::string Run(const uint8_t* data, size_t size) {
        m_pData = data;
        m_nSize = size;
        m_nAt = 0;
        if (m_lessons.empty() || size < 3)
            return "";
        const std::string& xml = m_lessons[Byte() % m_lessons.size()];
        const size_t before = Byte();
        const size_t opsAt = m_nAt;
        const size_t opsEnd = std::min(size, opsAt + before);
        m_nAt = opsEnd;
        const unsigned how = Byte();

        // The seed makes both loads draw alike; the state must carry the draw anyway.
        ScriptPlayer saved;
        ScriptPlayer restored;
        saved.SetRandomSeed(1);
        restored.SetRandomSeed(2);
        if (saved.LoadText(xml) != 0 || restored.LoadText(xml) != 0)
            return "";
        Play(saved, opsAt, opsEnd, nullptr);
        const std::string state = saved.SaveState();
        std::string text = state;
        switch (how % 4) {
            case 0:
                break;
            case 1:
                // Bytes changed where the input says, and the check made right again.
                while (m_nAt + 1 < m_nSize && text.size() > 0) {
                    const size_t at = Byte() * 7 % text.size();
                    const unsigned value = Byte();
                    if (value == 0xff)
                        break;
                    text[at] = static_cast<char>(value % 2 == 0 ? '0' + value % 10 : value);
                }
                text = Resealed(text);
                break;
            case 2:
                text.resize(text.size() * Byte() / 256);
                break;
            default:
                text.assign(reinterpret_cast<const char*>(data + m_nAt), size - m_nAt);
                m_nAt = size;
                break;
        }
        const size_t afterAt = m_nAt < size ? m_nAt : opsAt;
        const size_t afterEnd = m_nAt < size ? std::min(size, afterAt + kMaxOperations) : opsEnd;

        const std::string fresh = restored.SaveState();
        const int result = restored.RestoreState(text);
        if (text == state && result != 0)
            return "a whole state was refused";
        if (result != 0) {
            if (result != -1)
                return "RestoreState answered neither 0 nor -1";
            if (restored.SaveState() != fresh)
                return "a refused state changed play";
            // The saved player refuses it too, unchanged.
            if (saved.RestoreState(text) != -1 || saved.SaveState() != state)
                return "a refused state changed the saved play";
            return "";
        }
        const std::string accepted = restored.SaveState();
        if (text == state && accepted != state)
            return "a restored play saves another state";
        std::vector<std::string> a;
        std::vector<std::string> b;
        Play(restored, afterAt, afterEnd, &b);
        if (text == state) {
            Play(saved, afterAt, afterEnd, &a);
            if (a != b)
                return "a restored play went on differently";
            if (saved.SaveState() != restored.SaveState())
                return "a restored play ended in another state";
        }
        // What it saves now, it restores.
        const std::string later = restored.SaveState();
        ScriptPlayer again;
        if (again.LoadText(xml) != 0 || again.RestoreState(later) != 0 ||
            again.SaveState() != later) {
            return "a saved state did not restore";
        }
        return "";
    }

private:
    unsigned Byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0u; }

    static std::string Resealed(std::string text) {
        const size_t end = text.rfind("\nend ");
        if (end != std::string::npos)
            text.resize(end + 1);
        char check[16];
        std::snprintf(check, sizeof check, "end %08x\n", StateCheck(text));
        return text + check;
    }

    // Plays the operation bytes [from, to); `log` gets every answer and callback text.
    void Play(ScriptPlayer& player, size_t from, size_t to, std::vector<std::string>* log) {
        const StepCallback callback = [log](const StepTexts* texts) {
            if (log != nullptr)
                log->push_back(texts != nullptr ? texts->id + texts->json + texts->cast : "null");
        };
        for (size_t at = from; at < to && at < from + kMaxOperations; ++at) {
            const unsigned op = m_pData[at];
            const char* answer = kAnswers[(op >> 3) % std::size(kAnswers)];
            int result = 0;
            switch (op % 8) {
                case 0:
                case 7:
                    result = player.PlayNext(callback);
                    break;
                case 1:
                    result = player.Start(callback);
                    break;
                case 2:
                    result = player.PlayNextAction();
                    break;
                case 3:
                    result = player.PlayPreAction();
                    break;
                case 4:
                    result = player.ReplayAction();
                    break;
                case 5:
                    result = player.DispatchNotify("SetInput", answer);
                    break;
                default:
                    result = (op >> 3) % 2 == 0
                                 ? player.DispatchNotify("SetNoInput", "")
                                 : player.DispatchNotify(
                                       kCommands[(op >> 4) % std::size(kCommands)], answer);
                    break;
            }
            if (log != nullptr)
                log->push_back(std::to_string(result));
        }
    }

    const std::vector<std::string>& m_lessons;
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nAt = 0;
};

}  // namespace state_input
