/*
 * Gathers label and value rows about one picture from the file system, the decoded bitmap and the
 * image parameters, and shows them as an HTML table in a scrolling label. PictureInfoRows does the
 * gathering; an empty value adds no row, so its helpers can return an empty string for what is
 * absent. The panel itself reads no file: SetRows keeps the finished rows and rebuilds the label
 * from them, and Text renders the same kept rows as plain lines.
 */
#include "app/infopanel.h"

#include <lcms2.h>

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <cmath>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "load/fileformats.h"
#include "io/ioparams.h"

namespace {

const char* PixelFormatName(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g: return "1-bit black and white";
    case ie8p: return "8-bit palette";
    case ie8g: return "8-bit grey";
    case ie16g: return "16-bit grey";
    case ie24RGB: return "24-bit RGB";
    case ie32f: return "32-bit float grey";
    case ieCMYK: return "32-bit CMYK";
    case ie48RGB: return "48-bit RGB";
    case ieCIELab: return "24-bit CIE L*a*b*";
    case ie32RGB: return "32-bit RGBA";
    default: return "";
  }
}

QString Text8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed(); }

// Zero characters are not white space to trimmed(), so padding that mixes both is chopped from the
// end first; the last trim then deals with leading space.
QString Bytes8(const std::vector<uint8_t>& Data) {
  QString s = QString::fromUtf8(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
  // DICOM pads with spaces or zeros.
  while (!s.isEmpty() && (s.back() == QChar(0) || s.back().isSpace())) s.chop(1);
  return s.trimmed();
}

// From 1024 bytes up the rounded size comes first and the exact count follows in brackets; below
// that the exact count stands alone.
QString SizeText(qint64 Bytes) {
  const QLocale locale;
  const QString exact = locale.toString(Bytes) + " bytes";
  if (Bytes < 1024) return exact;
  return locale.formattedDataSize(Bytes, 1, QLocale::DataSizeTraditionalFormat) + " (" + exact +
         ")";
}

// EXIF writes dates as "YYYY:MM:DD hh:mm:ss".
QString ExifDate(const std::string& Value) {
  QString s = Text8(Value);
  // The length test comes first and keeps both indexes in range. Only the two date colons change;
  // those of the time stay.
  if (s.size() >= 10 && s[4] == ':' && s[7] == ':') s[4] = s[7] = '-';
  return s;
}

QString ExposureText(double Seconds) {
  if (Seconds <= 0) return {};
  if (Seconds < 0.5) return QString("1/%1 s").arg(std::lround(1 / Seconds));
  return QString("%1 s").arg(Seconds, 0, 'g', 3);
}

// The sign becomes the hemisphere letter: -33.5, 151.25 gives 33.500000° S, 151.250000° E. Zero
// counts as N and E.
QString GPSText(double Latitude, double Longitude) {
  return QString("%1° %2, %3° %4")
      .arg(std::fabs(Latitude), 0, 'f', 6)
      .arg(Latitude < 0 ? "S" : "N")
      .arg(std::fabs(Longitude), 0, 'f', 6)
      .arg(Longitude < 0 ? "W" : "E");
}

bool HasTag(const TIOParams& Params, int32_t Tag) {
  for (const int32_t t : Params.EXIF_Tags)
    if (t == Tag) return true;
  return false;
}

// The DICOM summary: what was examined and when, never the patient's
// identity (group 0010) nor other people's names.
const TIEDicomTag* FindDicom(const TIOParams& Params, uint16_t Group, uint16_t Element) {
  // The tag list itself may be null. The result points into that list, so it must not outlive
  // Params or a change to its tags.
  if (!Params.DICOM_Tags) return nullptr;
  for (const TIEDicomTag& t : *Params.DICOM_Tags)
    if (t.Group == Group && t.Element == Element) return &t;
  return nullptr;
}

QString DicomDate(const QString& Value) {
  // Only eight characters that parse as a positive number are split, 4-2-2; any other text is
  // shown as it came.
  if (Value.size() == 8 && Value.toInt() > 0)
    return Value.left(4) + "-" + Value.mid(4, 2) + "-" + Value.mid(6, 2);
  return Value;
}

}  // namespace

QString ICCProfileName(const std::vector<uint8_t>& Profile) {
  if (Profile.empty()) return {};
  cmsHPROFILE h = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
  if (!h) return {};
  wchar_t text[256] = {};
  const cmsUInt32Number n =
      cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", text, sizeof text / sizeof *text);
  // Closed before the result is checked, so the profile is released on both ways out.
  cmsCloseProfile(h);
  if (n == 0) return {};
  return QString::fromWCharArray(text).trimmed();
}

// Walks the packet once, remembering in field which dc: property is open, and takes the li items
// inside it. A malformed packet ends the loop at the error, and what was read up to there is
// returned.
TXMPText ReadXMPText(const QString& Packet) {
  TXMPText out;
  QXmlStreamReader xml(Packet);
  QString field;  // the dc: property being read
  bool defaultLanguage = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QString name = xml.name().toString();
      if (xml.namespaceUri() == u"http://purl.org/dc/elements/1.1/") {
        field = name;
      } else if (name == u"li" && !field.isEmpty()) {
        const QString lang = xml.attributes().value("xml:lang").toString();
        // An item without a language counts as the default. A title in French followed by an
        // x-default one is first stored, because the title is still empty, and then replaced; in
        // the opposite order the default stays.
        defaultLanguage = lang.isEmpty() || lang == u"x-default";
        // This reads on past the item's own end tag, so the loop never sees that tag; text inside
        // nested elements is included instead of raising an error.
        const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (field == u"subject") {
          if (!value.isEmpty()) out.Keywords << value;
        } else if (field == u"title" && (out.Title.isEmpty() || defaultLanguage)) {
          out.Title = value;
        } else if (field == u"description" && (out.Description.isEmpty() || defaultLanguage)) {
          out.Description = value;
        }
      }
    } else if (xml.isEndElement() &&
               xml.namespaceUri() == u"http://purl.org/dc/elements/1.1/") {
      // Without this, li items of a later property from another namespace would be taken for the
      // last dc: one.
      field.clear();
    }
  }
  return out;
}

TInfoRows PictureInfoRows(const QString& Path, const TIOParams& Params, TIEBitmap* Picture,
                          int32_t Width, int32_t Height) {
  TInfoRows rows;
  const auto add = [&](const QString& Label, const QString& Value) {
    if (!Value.isEmpty()) rows.emplace_back(Label, Value);
  };
  const QFileInfo file(Path);
  add("File", file.fileName());
  add("Folder", file.absolutePath());
  if (file.exists()) add("Size", SizeText(file.size()));
  if (Picture && Picture->Width() > 0) {
    // If either side is missing, both are replaced, so the two numbers always describe the same
    // picture.
    if (Width <= 0 || Height <= 0) {
      Width = Picture->Width();
      Height = Picture->Height();
    }
    QString dims = QString("%1 × %2 pixels").arg(Width).arg(Height);
    if (Params.ImageCount() > 1)
      dims += QString(", %1 of %2").arg(Params.ImageIndex() + 1).arg(Params.ImageCount());
    add("Dimensions", dims);
    QString pixels = PixelFormatName(Picture->PixelFormat());
    if (Picture->HasAlphaChannel()) pixels += " with alpha";
    add("Pixels", pixels);
  }
  if (const TIEFileFormatInfo* format = FormatInfoByType(Params.FileType))
    add("Format", QString::fromStdString(format->FullName));
  if (Params.BitsPerSample > 0 && Params.SamplesPerPixel > 0)
    add("Stored as", QString("%1 × %2 bits").arg(Params.SamplesPerPixel).arg(Params.BitsPerSample));
  if (Params.InputICCProfile) add("Colour profile", ICCProfileName(Params.InputICCProfile->Raw));

  QString camera = Text8(Params.EXIF_Model);
  // Only the first word of the make is compared, ignoring case: make "Acme Corp" with model "ACME
  // X1" stays "ACME X1", while model "X1" becomes "Acme Corp X1".
  const QString make = Text8(Params.EXIF_Make);
  // Most makers repeat their name in the model.
  if (!make.isEmpty() && !camera.startsWith(make.section(' ', 0, 0), Qt::CaseInsensitive))
    camera = camera.isEmpty() ? make : make + " " + camera;
  add("Camera", camera);
  add("Lens", Text8(Params.EXIF_LensModel));
  add("Exposure", ExposureText(Params.EXIF_ExposureTime));
  if (Params.EXIF_FNumber > 0) add("F-number", QString("f/%1").arg(Params.EXIF_FNumber, 0, 'g', 3));
  if (Params.EXIF_ISOSpeedRatings > 0) add("ISO", QString::number(Params.EXIF_ISOSpeedRatings));
  if (Params.EXIF_FocalLength > 0)
    add("Focal length", QString("%1 mm").arg(Params.EXIF_FocalLength, 0, 'g', 4));
  add("Taken", ExifDate(Params.EXIF_DateTimeOriginal.empty() ? Params.EXIF_DateTime
                                                             : Params.EXIF_DateTimeOriginal));
  // The GPS directory's presence tells a real 0 or -1 from an absent position.
  if (HasTag(Params, 34853) && HasTag(Params, 2) && HasTag(Params, 4))
    add("Position", GPSText(Params.EXIF_GPSLatitude, Params.EXIF_GPSLongitude));

  // XMP comes first: the IPTC items below fill only a title or description still empty, and the
  // EXIF description is the last resort. Keywords are merged from both sources, skipping an IPTC
  // keyword already in the list.
  TXMPText text = ReadXMPText(QString::fromStdString(Params.XMP_Info));
  for (const TIEIPTCItem& item : Params.IPTC_Info) {
    if (item.Record != 2) continue;
    const QString value = Bytes8(item.Data);
    if (item.DataSet == 5 && text.Title.isEmpty()) text.Title = value;
    if (item.DataSet == 120 && text.Description.isEmpty()) text.Description = value;
    if (item.DataSet == 25 && !text.Keywords.contains(value)) text.Keywords << value;
  }
  if (text.Description.isEmpty()) text.Description = Text8(Params.EXIF_ImageDescription);
  add("Title", text.Title);
  add("Description", text.Description);
  add("Keywords", text.Keywords.join(", "));

  // A tag that is not in the file adds no row.
  const auto dicom = [&](const char* Label, uint16_t Group, uint16_t Element, bool Date) {
    if (const TIEDicomTag* t = FindDicom(Params, Group, Element))
      add(Label, Date ? DicomDate(Bytes8(t->Data)) : Bytes8(t->Data));
  };
  dicom("Modality", 0x0008, 0x0060, false);
  dicom("Study date", 0x0008, 0x0020, true);
  dicom("Study", 0x0008, 0x1030, false);
  dicom("Series", 0x0008, 0x103E, false);
  dicom("Body part", 0x0018, 0x0015, false);
  return rows;
}

TInfoPanel::TInfoPanel(QWidget* Parent) : QFrame(Parent) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  // Created without a parent; setWidget below hands it to the scroll area, which then owns and
  // deletes it.
  fLabel = new QLabel;
  fLabel->setWordWrap(true);
  fLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  fLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fLabel->setMargin(6);
  fScroll = new QScrollArea(this);
  fScroll->setWidget(fLabel);
  // Lets the label follow the panel's width, so that long values wrap.
  fScroll->setWidgetResizable(true);
  fScroll->setFrameShape(QFrame::NoFrame);
  fScroll->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fScroll);
}

// Replaces all earlier rows. Labels and values are escaped because file names and metadata may
// hold characters such as < that the label would read as markup.
void TInfoPanel::SetRows(const TInfoRows& Rows) {
  fRows = Rows;
  QString html = "<table cellspacing=2>";
  for (const auto& [label, value] : fRows)
    html += "<tr><td valign=top><b>" + label.toHtmlEscaped() + "</b></td><td>" +
            value.toHtmlEscaped() + "</td></tr>";
  fLabel->setText(html + "</table>");
}

// Built from the kept rows, not from the label's HTML, so the values appear unescaped; with no
// rows the result is empty.
QString TInfoPanel::Text() const {
  QStringList lines;
  for (const auto& [label, value] : fRows) lines << label + ": " + value;
  return lines.join("\n");
}
