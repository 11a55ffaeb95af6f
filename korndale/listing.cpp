// The listing by last letter: every WP file, letter by letter, paged every
// 23 lines, with the pause prompt, the navigation prompt and the end total.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korndale/korndale.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "ui/prompt_line.h"
#include "wp/lines.h"
#include "wp/numbers.h"
#include "wp/wp_record.h"

namespace editor {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kWhileListing = "Hit any key to stop                               "sv;
constexpr std::string_view kPausePrompt = "Hit any key to continue <M>enu <Q>uit                 "sv;
constexpr std::string_view kGoingOn = "Hit any key stop                                      "sv;
constexpr std::string_view kEndPrompt = "Hit any key to return to menu                         "sv;
constexpr std::string_view kTotalFiles = " Total files "sv;
constexpr std::string_view kNavigationAllOff =
    "<A>ll <B>ack a letter <E>dit goto<L>ast letter <M>ore <Q>uit <S>tart over"sv;
constexpr std::string_view kNavigationAllOn =
    "<A>off <B>ack a letter <E>dit goto<L>ast letter <M>ore <Q>uit <S>tart over"sv;
constexpr std::string_view kStopAfterMore = "Hit any key to stop                                 "sv;
constexpr std::string_view kLetterQuestion = "Enter last letter of call ?"sv;
constexpr std::string_view kStopAfterLetter = "Hit any key to stop                                  "sv;
constexpr std::string_view kAfterBack = " "sv;
constexpr std::string_view kEditQuestion = "What call do you wish to edit"sv;

static_assert(kWhileListing.size() == 50 && kPausePrompt.size() == 54 && kGoingOn.size() == 54);
static_assert(kEndPrompt.size() == 54 && kStopAfterMore.size() == 52 && kStopAfterLetter.size() == 53);

constexpr int kPageLength = 23;
constexpr int kEndToneHz = 1000;
constexpr double kEndToneTicks = 2;

// What a prompt's answer asks of the listing.
enum class Flow {
  GoOn,         // go on where the listing stopped
  NextFile,     // drop the rest of the file being listed
  LetterStart,  // list `currentLetter` again from its first file
  Leave,        // the listing is over: go to `leaveTo`
};

class Listing {
 public:
  explicit Listing(Korndale& k) : k_(k), s_(k.screen) {}

  Step Run() {
    k_.listingTotal = 0;
    k_.pageLines = 0;
    s_.Clear();
    ui::ShowPromptLine(s_, kWhileListing);
    s_.Locate(1, 1);
    listPosition_ = {s_.row(), s_.col()};

    currentLetter_ = 'A';
    while (currentLetter_ <= 'Z') {
      Flow flow = Flow::GoOn;
      for (const auto& file : common::WpFilesOfLetter(k_.settings.databaseDir, k_.settings.Small(),
                                                      static_cast<char>(currentLetter_))) {
        flow = FileStep(file);
        if (flow != Flow::GoOn) break;
      }
      if (flow == Flow::Leave) return leaveTo_;
      if (flow != Flow::LetterStart) ++currentLetter_;
    }

    k_.console.Tone(kEndToneHz, kEndToneTicks);
    endReached_ = true;
    PausePrompt();
    return leaveTo_;
  }

 private:
  // Lists one file of the current letter. A missing or unreadable file is
  // passed over without a word.
  Flow FileStep(const common::WpFileSlot& file) {
    const std::string digitText(1, file.digit);

    if (k_.console.TakeWaitingKey()) {
      const Flow flow = PausePrompt();
      // No file is open yet, so "the next file" is this one.
      if (flow != Flow::GoOn && flow != Flow::NextFile) return flow;
    }

    std::vector<std::string> lines;
    try {
      lines = common::SplitLines(
          platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ReadAll(file.name); }));
    } catch (const platform::NextFileTrap&) {
      return Flow::GoOn;
    }

    for (const std::string& line : lines) {
      s_.PrintLine(digitText + line);
      listPosition_ = {s_.row(), s_.col()};
      ++k_.listingTotal;
      if (allMode_) k_.pageLines = 0;
      else ++k_.pageLines;
      if (k_.pageLines == kPageLength) {
        const Flow flow = NavigationPrompt();
        if (flow == Flow::NextFile) return Flow::GoOn;
        if (flow != Flow::GoOn) return flow;
      }
      if (k_.console.TakeWaitingKey()) {
        const Flow flow = PausePrompt();
        if (flow == Flow::NextFile) return Flow::GoOn;
        if (flow != Flow::GoOn) return flow;
      }
    }
    return Flow::GoOn;
  }

  // Shown when a key was pressed during the listing, and at its end.
  Flow PausePrompt() {
    if (!endReached_) {
      ui::ShowPromptLine(s_, kPausePrompt);
    } else if (jumpCount_ == 0) {
      ui::ShowPromptLine(s_, std::string(kEndPrompt.substr(0, 40)) + std::string(kTotalFiles) +
                                     common::NumberForm(k_.listingTotal));
    } else {
      ui::ShowPromptLine(s_, kEndPrompt);
    }
    const int key = k_.console.ReadKeyUpper();
    if (key == 'Q' || endReached_) {
      endReached_ = false;
      return Leave({State::MainMenu});
    }
    if (key == 'M') {
      BackToList();
      // The file stays in memory, so More and All list the rest of it.
      return NavigationPrompt();
    }
    ui::ShowPromptLine(s_, kGoingOn);
    BackToList();
    return Flow::GoOn;
  }

  // Shown after every page while All is off, and through Menu of the pause prompt.
  Flow NavigationPrompt() {
    for (;;) {
      k_.pageLines = 0;
      ui::ShowPromptLine(s_, allMode_ ? kNavigationAllOn : kNavigationAllOff);
      const int key = k_.console.ReadKeyUpper();
      BackToList();
      switch (key) {
        case 'M':
          ui::ShowPromptLine(s_, kStopAfterMore);
          BackToList();
          allMode_ = false;
          return Flow::GoOn;
        case 'L': {
          ++jumpCount_;
          ui::ShowPromptLine(s_, kLetterQuestion);
          const int letter = k_.console.ReadKeyUpper();
          ui::ShowPromptLine(s_, kStopAfterLetter);
          BackToList();
          if (letter >= 'A' && letter <= 'Z') {
            currentLetter_ = letter;
            allMode_ = false;
            return Flow::LetterStart;
          }
          k_.console.Tone(kEndToneHz, kEndToneTicks);
          return Flow::NextFile;
        }
        case 'B':
          ++jumpCount_;
          ui::ShowPromptLine(s_, kAfterBack);
          s_.Locate(24, 1);
          if (currentLetter_ > 'A') --currentLetter_;
          allMode_ = false;
          return Flow::LetterStart;
        case 'E':
          k_.commandKey = 'E';
          ui::ShowPromptLine(s_, kEditQuestion);
          s_.Locate(25, 55);
          return Leave({State::FindPromptAtCursor});
        case 'Q': return Leave({State::MainMenu});
        case 'S':
          k_.commandKey = 'L';
          return Leave({State::Dispatch});
        case 'A':
          ui::ShowPromptLine(s_, kStopAfterMore);
          s_.Locate(24, 1);
          allMode_ = !allMode_;
          k_.pageLines = 0;
          return Flow::GoOn;
        default: break;
      }
    }
  }

  Flow Leave(Step next) {
    leaveTo_ = std::move(next);
    return Flow::Leave;
  }

  void BackToList() { s_.Locate(listPosition_.row, listPosition_.col); }

  Korndale& k_;
  platform::Screen& s_;
  int currentLetter_ = 'A';
  bool allMode_ = false;
  int jumpCount_ = 0;  // uses of <L> and <B> in this run
  bool endReached_ = false;
  struct Position {
    int row = 1;
    int col = 1;
  } listPosition_;  // the cursor after the last line shown
  Step leaveTo_{State::MainMenu};
};

}  // namespace

Step ListByLastLetter(Korndale& k) { return Listing(k).Run(); }

}  // namespace editor
