#pragma once

// Behaviour every window shares, installed once on the application before any window
// exists (at start-up, and by the tests' main so that windows tested offscreen behave the
// same):
// - Enter on a focused command button presses it, in dialogs and in inner windows alike;
// - a label or tooltip that does not ask for rich text shows its text as it stands, so that
//   a type name, a record text or a path that looks like markup is never rendered;
// - password boxes show "*" for every character;
// - a line box takes one line: a paste stops at its first line break (OneLine);
// - an access key (Alt and a letter) that no enabled control takes types nothing into a text
//   box.
namespace SharedBehaviour {

void install();

// The character password boxes show.
constexpr char16_t PasswordCharacter = u'*';

} // namespace SharedBehaviour
