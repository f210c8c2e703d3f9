/*
 * Paints the toolbar's command icons and the about box's banner in code with QPainter, so no image
 * files are needed. DrawIcon picks a picture for each command id in a 32 by 32 logical grid and
 * builds several of them from the document, database and gear helpers. ToolbarIcon renders that
 * grid at scale 1 and 2, and AboutBitmap puts the database glyph beside the product name.
 */
#include "resources/icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "resources/commands.h"
#include "resources/strings.h"

namespace resources {
namespace {

constexpr int kIconSize = 32;

const QColor kBlue(40, 96, 170);
const QColor kGreen(46, 139, 87);
const QColor kRed(190, 45, 45);
const QColor kGrey(90, 90, 90);
const QColor kPaper(250, 250, 245);

void DrawDocument(QPainter& p, QColor accent) {
  p.setPen(QPen(kGrey, 1.5));
  p.setBrush(kPaper);
  // The page's top right corner is cut from (20, 3) to (26, 9) so it looks folded; the text lines
  // below fall at y 12, 16, 20 and 24.
  QPolygonF page({QPointF(7, 3), QPointF(20, 3), QPointF(26, 9), QPointF(26, 29), QPointF(7, 29)});
  p.drawPolygon(page);
  p.setPen(QPen(accent, 2));
  for (int y = 12; y <= 24; y += 4) p.drawLine(11, y, 22, y);
}

void DrawDatabase(QPainter& p, QColor body) {
  p.setPen(QPen(body.darker(140), 1.5));
  p.setBrush(body);
  p.drawRect(QRectF(6, 8, 20, 18));
  p.drawEllipse(QRectF(6, 22, 20, 8));
  p.setPen(Qt::NoPen);
  // Painted without a pen and 0.8 inside each side, this rect hides the bottom ellipse's upper arc
  // (y 22 to 26) and the rect's inner edges but leaves both side outlines, so only the drum's
  // lower curve shows.
  p.drawRect(QRectF(6.8, 8, 18.4, 18));
  p.setPen(QPen(body.darker(140), 1.5));
  p.setBrush(body.lighter(140));
  p.drawEllipse(QRectF(6, 4, 20, 8));
}

void DrawGear(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey);
  // Teeth run from radius 8 to 14 and the body's radius is 10, so each tooth meets the body; eight
  // turns of 45 degrees bring the painter back to its start.
  p.translate(16, 16);
  for (int i = 0; i < 8; ++i) {
    p.drawRect(QRectF(-2.5, -14, 5, 6));
    p.rotate(45);
  }
  p.drawEllipse(QPointF(0, 0), 10, 10);
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(0, 0), 4, 4);
  // This drops every transform, the caller's scale included, so nothing may be drawn after the
  // gear in the same icon.
  p.resetTransform();
}

void DrawIcon(QPainter& p, int id) {
  switch (id) {
    case kCmdNewTask:
      DrawDatabase(p, kBlue);
      p.setPen(QPen(kGreen, 3));
      p.drawLine(22, 18, 30, 18);
      p.drawLine(26, 14, 26, 22);
      break;
    case kCmdLogParse:
      DrawDocument(p, kBlue);
      p.setPen(QPen(kGreen, 3));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(15, 15, 9, 9));
      p.drawLine(23, 23, 29, 29);
      break;
    case kCmdExportAnalysis: {
      DrawDocument(p, kGrey);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawRect(QRectF(11, 20, 3, 6));
      p.setBrush(kBlue);
      p.drawRect(QRectF(15, 15, 3, 11));
      p.setBrush(kRed);
      p.drawRect(QRectF(19, 18, 3, 8));
      break;
    }
    case kCmdRepair:
      DrawDatabase(p, kGreen);
      p.setPen(QPen(kGrey, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(14, 28, 28, 14);
      break;
    case kCmdFileCheck:
      DrawDocument(p, kGrey);
      p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(11, 18), QPointF(16, 24), QPointF(27, 10)}));
      break;
    case kCmdSettings:
      DrawGear(p);
      break;
    case kCmdStopTask:
      p.setPen(QPen(kRed.darker(130), 1.5));
      p.setBrush(kRed);
      p.drawEllipse(QRectF(3, 3, 26, 26));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(11, 11, 10, 10));
      break;
    case kCmdShutDown:
      p.setPen(QPen(kBlue, 2));
      p.setBrush(kPaper);
      p.drawEllipse(QRectF(3, 3, 26, 26));
      p.setPen(QPen(kGrey, 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(16, 16, 16, 8);
      p.drawLine(16, 16, 22, 19);
      break;
    case kCmdQuit:
      p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, so starting at 120 degrees and spanning
      // 300 leaves a gap from 60 to 120 degrees at the top, where the line goes.
      p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
      p.drawLine(16, 3, 16, 15);
      break;
    case kCmdAbout:
      p.setPen(QPen(kBlue.darker(130), 1.5));
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(3, 3, 26, 26));
      p.setBrush(Qt::white);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(14, 7, 4, 4));
      p.drawRect(QRectF(14, 13, 4, 12));
      break;
    default:
      p.setPen(QPen(kGrey, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(4, 4, 24, 24));
      break;
  }
}

}  // namespace

QIcon ToolbarIcon(int commandId) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pixmap(kIconSize * scale, kIconSize * scale);
    // A new pixmap's contents are undefined, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    DrawIcon(p, commandId);
    p.end();
    // The ratio makes the 64-pixel copy count as 32 logical pixels, which lets high-density
    // screens pick it; the painter is ended first, before the pixmap is handed on.
    pixmap.setDevicePixelRatio(scale);
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap AboutBitmap(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, kBlue.darker(150));
  g.setColorAt(1, kBlue.lighter(130));
  p.fillRect(pixmap.rect(), g);
  // Centres the 32-high glyph vertically: a 64-pixel banner moves it down 16.
  p.translate(8, (height - 32) / 2);
  DrawDatabase(p, kGreen);
  p.resetTransform();
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(height / 3);
  p.setFont(font);
  p.setPen(Qt::white);
  // The text starts at x 48, past the glyph's margin of 8, its width of 32 and a gap of 8, and
  // keeps 8 pixels free at the right.
  p.drawText(QRect(48, 0, width - 56, height), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromUtf8(kProductName) + ' ' + QString::fromUtf8(kProductVersion));
  p.end();
  return pixmap;
}

}  // namespace resources
