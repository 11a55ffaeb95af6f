// Commands not built yet: each goes back to the main menu.
#include "editor/korndale.h"

namespace editor {

Step ListByLastLetter(Korndale&) { return {State::MainMenu}; }
Step HelpViewer(Korndale&) { return {State::MainMenu}; }

}  // namespace editor
