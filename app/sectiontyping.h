#pragma once

class QDateTimeEdit;

// Lets a date or time picker take digits typed after a click, as a desktop's date pickers do.
// A picker inserts a digit only where its section has room, so after a click into a full
// section ("15") typing changed nothing. Now a click selects the section clicked, and digits
// typed over a selection of several sections (Ctrl+A) go into the first of them; a selected
// section is replaced by the digits typed, which move on to the next section when it is full.
void typeOverSections(QDateTimeEdit* edit);
