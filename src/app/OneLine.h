#pragma once

class QLineEdit;

// A line box takes one line: what is pasted or dropped into it stops at its first line
// break. Texts the window sets itself stay as they are. Every line box of the program has it
// (SharedBehaviour); once per box.
namespace OneLine {

void apply(QLineEdit *box);

} // namespace OneLine
