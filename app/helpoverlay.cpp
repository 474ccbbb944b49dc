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
  QString html = "<table cellspacing=1 cellpadding=2>";
  QString group;
  for (const TCommandRow& row : CommandTable()) {
    if (group != row.Group) {
      group = row.Group;
      html += "<tr><td colspan=2><br><b>" + group.toHtmlEscaped() + "</b></td></tr>";
    }
    html += "<tr><td align=right><tt>" + CommandKeyText(row).toHtmlEscaped() +
            "</tt>&nbsp;&nbsp;</td><td>" + QString(row.Text).toHtmlEscaped() + "</td></tr>";
  }
  html += "<tr><td colspan=2><br>Right-click the picture for a menu of these commands; any key "
          "closes this list.</td></tr>";
  return html + "</table>";
}

void THelpOverlay::keyPressEvent(QKeyEvent* Event) {
  Event->accept();
  hide();
}

void THelpOverlay::mousePressEvent(QMouseEvent* Event) {
  Event->accept();
  hide();
}
