// Commands not built yet: each goes back to the main menu.
#include "editor/korndale.h"

namespace editor {

Step FindPrompt(Korndale&, State) { return {State::MainMenu}; }
Step EditScreen(Korndale&, const std::string&) { return {State::MainMenu}; }
Step EditScreenShow(Korndale&) { return {State::MainMenu}; }
Step AddPrompt(Korndale&) { return {State::MainMenu}; }
Step ConfirmWrite(Korndale&, common::WriteMode, const std::string*, bool) { return {State::MainMenu}; }
bool CallbookEligible(std::string_view) { return false; }
void CallbookFill(Korndale&) {}
Step ListByLastLetter(Korndale&) { return {State::MainMenu}; }
Step HelpViewer(Korndale&) { return {State::MainMenu}; }

}  // namespace editor
