#include "config/SelectFile.h"

#include <QLineEdit>

SelectFile::SelectFile(QLineEdit *target, QWidget *parent) : QDialog(parent), m_target(target)
{
    setObjectName(QStringLiteral("SelectFile"));
}
