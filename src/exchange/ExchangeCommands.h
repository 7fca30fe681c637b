#pragma once

class QMenu;
class QWidget;

// The exchange commands of the repository window: each refuses itself when the operator's
// authority does not allow it.
namespace ExchangeCommands {

// Export and the printed catalogue read every field: the levels that may see a record's
// details. Labels show numbers and types only, as the tree does. Import adds records and
// types, which every level may.
bool mayExport();
bool mayPrintCatalogue();
bool mayImport();

void openExport(QWidget *parent);
void openImport(QWidget *parent);
void openCatalogue(QWidget *parent);
void openLabels(QWidget *parent);

// Adds the four commands to `menu` (the repository window's menu, also its context menu).
void addTo(QMenu *menu, QWidget *window);

} // namespace ExchangeCommands
