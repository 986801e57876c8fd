#include "kit/bottom_rows.h"

#include <algorithm>

#include "platform/key_text.h"

namespace kit {

namespace {

// The words of `utf8` as the screen shows them: control characters (a tab,
// a bell) separate words as blanks do.
std::vector<std::string> shownWords(std::string_view utf8) {
  std::string text(utf8);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  const std::string shown = platform::utf8ToCodePage437Shown(text);
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = shown.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = std::min(shown.find(' ', at), shown.size());
    words.push_back(shown.substr(at, end - at));
    at = end;
  }
  return words;
}

// Greedy: as many words on a row as fit; no word is longer than a row.
std::vector<std::string> wrapped(const std::vector<std::string>& words, std::size_t width) {
  std::vector<std::string> rows;
  std::string row;
  for (const std::string& word : words) {
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(std::move(row));
      row.clear();
    }
    if (!row.empty()) row += ' ';
    row += word;
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

std::vector<std::string> laidOut(const std::vector<std::string>& words, std::size_t width,
                                 std::string_view prompt) {
  std::vector<std::string> rows = wrapped(words, width);
  if (prompt.empty()) {
    if (rows.empty()) rows.emplace_back();
    return rows;
  }
  if (rows.size() > 1 && rows.back().size() + 1 + prompt.size() <= width) {
    rows.back() += ' ';
    rows.back() += prompt;
  } else {
    if (rows.empty()) rows.emplace_back();
    rows.emplace_back(prompt);
  }
  return rows;
}

}  // namespace

std::string elidedInTheMiddle(std::string_view word, std::size_t length) {
  if (word.size() <= length) return std::string(word);
  if (length <= kEllipsis.size()) return std::string(word.substr(0, length));
  const std::size_t kept = length - kEllipsis.size();
  const std::size_t tail = kept / 2;
  std::string out(word.substr(0, kept - tail));
  out += kEllipsis;
  out += word.substr(word.size() - tail);
  return out;
}

std::vector<std::string> fitBottomRows(std::span<const std::string> wordings, int rows,
                                       std::size_t width, std::string_view prompt) {
  const auto most = static_cast<std::size_t>(std::max(rows, 1));
  for (const std::string& wording : wordings) {
    std::vector<std::string> words = shownWords(wording);
    for (std::string& word : words) word = elidedInTheMiddle(word, width);
    std::vector<std::string> fitted = laidOut(words, width, prompt);
    if (fitted.size() <= most) return fitted;
  }

  // Not even the shortest wording fits: its longest words give way first, a
  // character at a time, so that every name keeps as much of itself as the
  // others leave room for.
  const std::vector<std::string> whole =
      wordings.empty() ? std::vector<std::string>{} : shownWords(wordings.back());
  std::vector<std::size_t> lengths;
  for (const std::string& word : whole) lengths.push_back(std::min(word.size(), width));
  auto shortened = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < whole.size(); ++i)
      out.push_back(elidedInTheMiddle(whole[i], lengths[i]));
    return out;
  };
  for (;;) {
    const auto longest = std::max_element(lengths.begin(), lengths.end());
    if (longest == lengths.end() || *longest <= kShortestElided) break;
    --*longest;
    std::vector<std::string> fitted = laidOut(shortened(), width, prompt);
    if (fitted.size() <= most) return fitted;
  }

  // Still too long: as many whole words as fit, and the ellipsis after them.
  const std::vector<std::string> words = shortened();
  for (std::size_t kept = words.size(); kept-- > 1;) {
    std::vector<std::string> cut(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(kept));
    cut.back() = elidedInTheMiddle(cut.back(), width - kEllipsis.size()) + std::string(kEllipsis);
    std::vector<std::string> fitted = laidOut(cut, width, prompt);
    if (fitted.size() <= most) return fitted;
  }
  // Room for no more than a word: the first, shortened.
  std::vector<std::string> first;
  if (!words.empty())
    first.push_back(elidedInTheMiddle(words.front(), width - kEllipsis.size()) +
                    std::string(kEllipsis));
  std::vector<std::string> fitted = laidOut(first, width, prompt);
  fitted.resize(std::min(fitted.size(), most));
  return fitted;
}

}  // namespace kit
