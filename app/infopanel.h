#pragma once
// The information panel beside the picture: what the file is, what the
// picture is, and what the camera and the author wrote into it. It reads
// only what the reader left in the image parameters; DICOM files show a
// summary of the study, never who the patient is.
#include <QFrame>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class TIEBitmap;
class TIOParams;

using TInfoRows = std::vector<std::pair<QString, QString>>;

// The panel's lines, label and value, in the order shown; lines whose value
// is unknown are left out. Picture may be null.
// Width x Height is the size the picture is shown as (a reduced first view
// stands in for a larger picture); 0 x 0: Picture's own.
TInfoRows PictureInfoRows(const QString& Path, const TIOParams& Params, TIEBitmap* Picture,
                          int32_t Width = 0, int32_t Height = 0);

// Readers of the pieces, for the rows above and for tests.
// The profile's description ('desc' or, in version 4 profiles, 'mluc').
QString ICCProfileName(const std::vector<uint8_t>& Profile);
struct TXMPText {
  QString Title;
  QString Description;
  QStringList Keywords;
};
TXMPText ReadXMPText(const QString& Packet);

class TInfoPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TInfoPanel(QWidget* Parent = nullptr);
  void SetRows(const TInfoRows& Rows);
  const TInfoRows& Rows() const { return fRows; }
  // The text as shown, one "label: value" a line.
  QString Text() const;

 private:
  TInfoRows fRows;
  QLabel* fLabel;
  QScrollArea* fScroll;
};
