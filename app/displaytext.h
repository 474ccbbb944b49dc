#pragma once
// Texts the main window shows: numbers with thousands separators, the parts
// of a file path, and the open dialog's filters.
#include <QString>
#include <QStringList>

// Decimal digits of n with Separator between groups of three, counted from the
// right (1234567 -> "1,234,567" with ","). Negative numbers keep their sign in
// front.
QString FormatThousands(qint64 n, const QString& Separator);

// The folder of a path: everything before the last "/", or "/" itself for a
// file in the root, or "" for a bare file name.
QString PathFolder(const QString& Path);
// The file name of a path: everything after the last "/".
QString PathFileName(const QString& Path);

// Turns a filter list of the form "description|patterns|description|patterns"
// (patterns separated by ";") into Qt name filters. Each description is kept as
// it stands, its patterns are appended in Qt's form ("(*.a *.b)") so that a
// dialog that hides filter details shows exactly the description. "*.*" means
// every file, as it does in such lists, and becomes "*".
QStringList NameFiltersFromFilterList(const QString& FilterList);
