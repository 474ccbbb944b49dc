/*
 * Pure string helpers that keep no state: number grouping, splitting a path at its last slash, and
 * rewriting a filter list for Qt's file dialog.
 */
#include "app/displaytext.h"

QString FormatThousands(qint64 n, const QString& Separator) {
  const bool negative = n < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const quint64 magnitude = negative ? quint64(0) - quint64(n) : quint64(n);
  QString digits = QString::number(magnitude);
  // Going from the right keeps the remaining positions valid: 1234567 gets separators at 4, then
  // 1; three digits start at 0 and get none.
  for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, Separator);
  return negative ? QLatin1Char('-') + digits : digits;
}

QString PathFolder(const QString& Path) {
  const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QString();
  if (slash == 0) return QStringLiteral("/");
  return Path.left(slash);
}

QString PathFileName(const QString& Path) {
  // Without a slash the index is -1, so mid(0) returns the whole path.
  return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList NameFiltersFromFilterList(const QString& FilterList) {
  const QStringList parts = FilterList.split(QLatin1Char('|'));
  QStringList filters;
  // A last description without patterns is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    }
    patterns.removeAll(QString());
    if (patterns.isEmpty()) continue;
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}
