/*
 * Builds the whole key list as rich text once, in the constructor, and shows it as a label that
 * can take the keyboard focus. A key or mouse press that reaches it is accepted and hides the
 * label, which keeps its text for the next showing.
 */
#include "app/helpoverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/commandtable.h"

THelpOverlay::THelpOverlay(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::RichText);
  setAlignment(Qt::AlignCenter);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 0, 210));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  setFocusPolicy(Qt::StrongFocus);
  setText(HelpText());
}

QString THelpOverlay::HelpText() {
  // The groups in two columns, so that the list fits the window's own size.
  QStringList groups;
  QString group, rows;
  const auto flush = [&] {
    // The first call comes before any group is open and adds nothing.
    if (!group.isEmpty())
      groups << "<tr><td colspan=2><b>" + group.toHtmlEscaped() + "</b></td></tr>" + rows;
    rows.clear();
  };
  for (const TCommandRow& row : CommandTable()) {
    // A new heading starts whenever the group changes from the previous row, so a group's rows
    // must stand together in the table.
    if (group != row.Group) {
      flush();
      group = row.Group;
    }
    rows += "<tr><td align=right><tt>" + CommandKeyText(row).toHtmlEscaped() +
            "</tt>&nbsp;&nbsp;</td><td>" + QString(row.Text).toHtmlEscaped() + "</td></tr>";
  }
  flush();
  // Rounded up, so the left column takes the odd group: 5 groups split into 3 and 2.
  const qsizetype half = (groups.size() + 1) / 2;
  const auto column = [&](qsizetype From, qsizetype To) {
    QString html = "<table cellspacing=0 cellpadding=1>";
    for (qsizetype i = From; i < To; ++i)
      html += (i > From ? "<tr><td>&nbsp;</td></tr>" : "") + groups[i];
    return html + "</table>";
  };
  return "<table cellspacing=12><tr><td valign=top>" + column(0, half) +
         "</td><td valign=top>" + column(half, groups.size()) +
         "</td></tr><tr><td colspan=2 align=center>Right-click the picture for a menu of these "
         "commands; any key closes this list.</td></tr></table>";
}

void THelpOverlay::keyPressEvent(QKeyEvent* Event) {
  Event->accept();
  hide();
}

void THelpOverlay::mousePressEvent(QMouseEvent* Event) {
  Event->accept();
  hide();
}
