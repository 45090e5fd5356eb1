// Spelling from the command line: the spell checker's verdicts on one paragraph, without an editor.
#include "pmqtool.h"

#include "aids/spelling_judge.h"
#include "common/json_writer.h"

#include <optional>

namespace evrelle::pmqtool {
namespace {

constexpr const char* SPELL_USAGE = "spell [--personal DIR] TEXT";

// TEXT's misspelled words as [position, length, word], UTF-16, the word as written; with DIR, its
// "custom-dictionary.txt" is the personal dictionary.
const Register spell_command{{"spell", SPELL_USAGE, [](const QStringList& args) {
    std::optional<QString> folder;
    QString text;
    if (args.size() == 3 && args[0] == QLatin1String("--personal")) {
        folder = args[1];
        text = args[2];
    } else if (args.size() == 1) {
        text = args[0];
    } else {
        usage_error(SPELL_USAGE);
    }
    aids::SpellingJudge judge(folder);
    OrderedJson found = OrderedJson::array();
    for (const aids::SpellingWord& word : aids::spelling_words(text))
        if (judge.misspelled(word.word))
            found.push_back(OrderedJson::array({word.position, word.length, to_std(word.word)}));
    JsonStyle style = JsonStyle::ordinary();
    style.ensure_ascii = false;
    print(QByteArray::fromStdString(write_json(found, style)));
    return 0;
}}};

}  // namespace
}  // namespace evrelle::pmqtool
