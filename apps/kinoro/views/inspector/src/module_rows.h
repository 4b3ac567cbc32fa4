#pragma once
// Rows the module cards build beyond the kit's: segmented choices with their label, the
// luminance strip, notes with their own padding and rows shown only in some states.

#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"

#include <QColor>

#include <functional>
#include <span>

class QLabel;

namespace kinoro::inspector {

// A segmented choice over `choices`; with a label, the label stands in a 92 pt column
// before it. The row carries `help` as its tooltip and `paddingAbove` points above it.
QWidget* segmentedRow(CardKit& kit, QWidget* body, const char* label,
                      std::span<const Choice> choices, Bind<std::string> selection, QColor tint,
                      Text2 help, int paddingAbove);

// The "LUMINANCE" label over the grain placement strip, 4 pt below the row above.
QWidget* luminanceStrip(CardKit& kit, QWidget* body);

// A note with `above` and `below` points of padding.
QLabel* paddedNote(CardKit& kit, QWidget* body, Text2 text, int above, int below);

// Shows `w` while `visible` holds, checked after every change of the model.
void showWhile(CardKit& kit, QWidget* w, std::function<bool()> visible);

}  // namespace kinoro::inspector
