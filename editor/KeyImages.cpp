/*
 * Draws the four 16 x 16 key images with QPainter and serves them to the window as pixmaps and
 * icons. DrawKeyImage picks the picture by index: one of the two folder shapes, or a page shape
 * with two lines of hand-set glyphs in one colour. TImageList draws every image once when
 * constructed. Icon builds each requested pairing of a normal and a selected image on first use
 * and caches it, so later calls return the same QIcon.
 */
#include "editor/KeyImages.h"

#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <array>
#include <stdexcept>
#include <string>

namespace {

const QColor kOutline(128, 96, 0);
const QColor kFolderBack(224, 176, 32);
const QColor kFolderFront(255, 216, 64);
const QColor kPageEdge(96, 96, 96);
const QColor kPage(255, 255, 255);
const QColor kFold(208, 208, 208);

void DrawClosedFolder(QPainter& painter) {
  painter.setPen(kOutline);
  painter.setBrush(kFolderBack);
  // The tab sits on the back of the folder.
  painter.drawPolygon(QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {7.5, 4.5}, {7.5, 5.5}, {1.5, 5.5}}));
  painter.setBrush(kFolderFront);
  // Drawn after the tab, so the front's top edge at y 5.5 covers the tab's bottom edge and the tab
  // shows only above it.
  painter.drawRect(QRectF(1.5, 5.5, 13, 8));
  painter.setPen(QColor(255, 240, 176));
  // A lighter line one pixel below the front's top edge, from x 2.5 to 13.5.
  painter.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
}

void DrawOpenFolder(QPainter& painter) {
  painter.setPen(kOutline);
  painter.setBrush(kFolderBack);
  painter.drawPolygon(
      QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {7.5, 4.5}, {13.5, 4.5}, {13.5, 7.5}, {1.5, 13.5}}));
  // The front flap, tilted open.
  painter.setBrush(kFolderFront);
  painter.drawPolygon(QPolygonF({{4.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}, {1.5, 13.5}}));
}

void DrawPage(QPainter& painter) {
  painter.setPen(kPageEdge);
  painter.setBrush(kPage);
  painter.drawPolygon(QPolygonF({{2.5, 0.5}, {10.5, 0.5}, {13.5, 3.5}, {13.5, 15.5}, {2.5, 15.5}}));
  painter.setBrush(kFold);
  // The grey triangle fills the corner that the page outline cuts off between (10.5, 0.5) and
  // (13.5, 3.5).
  painter.drawPolygon(QPolygonF({{10.5, 0.5}, {10.5, 3.5}, {13.5, 3.5}}));
}

// Glyphs of 3 x 5 pixels, drawn pixel by pixel so that they stay sharp at
// this size and need no font.
using TGlyph = std::array<const char*, 5>;
constexpr TGlyph kZero = {"###", "#.#", "#.#", "#.#", "###"};
constexpr TGlyph kOne = {".#.", "##.", ".#.", ".#.", "###"};
constexpr TGlyph kA = {"...", ".##", "#.#", "#.#", ".##"};
constexpr TGlyph kB = {"#..", "##.", "#.#", "#.#", "##."};

void DrawGlyph(QPainter& painter, const TGlyph& glyph, int left, int top) {
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Each '#' sets one pixel in the caller's pen colour and '.' leaves the background; for
      // example, row ".#." with left 4 and top 3 sets only (5, 3).
      if (glyph[row][column] == '#') painter.drawPoint(left + column, top + row);
    }
  }
}

// Two lines of two glyphs each on the page.
void DrawPageText(QPainter& painter, const QColor& colour, const TGlyph& first,
                  const TGlyph& second) {
  painter.setPen(colour);
  DrawGlyph(painter, first, 4, 3);
  // Glyphs are 3 pixels wide with one free column between them, at x 4 to 6 and 8 to 10; the
  // second line, rows 9 to 13, swaps their order.
  DrawGlyph(painter, second, 8, 3);
  DrawGlyph(painter, second, 4, 9);
  DrawGlyph(painter, first, 8, 9);
}

}  // namespace

QPixmap DrawKeyImage(int index) {
  QPixmap image(TImageList::Size, TImageList::Size);
  // The transparent fill lets only the drawn shapes show over an item's background.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // With antialiasing off, every edge and glyph pixel is either fully drawn or not drawn at all.
  painter.setRenderHint(QPainter::Antialiasing, false);
  switch (index) {
    case 0:
      DrawClosedFolder(painter);
      break;
    case 1:
      DrawOpenFolder(painter);
      break;
    case 2:
      DrawPage(painter);
      DrawPageText(painter, QColor(0, 0, 255), kZero, kOne);
      break;
    case 3:
      DrawPage(painter);
      DrawPageText(painter, QColor(128, 0, 0), kA, kB);
      break;
    default:
      // Any index outside 0 to 3 raises instead of returning a blank pixmap.
      throw std::out_of_range("no key image " + std::to_string(index));
  }
  return image;
}

TImageList::TImageList() {
  for (int index = 0; index < Count; ++index) images_[index] = DrawKeyImage(index);
}

const QPixmap& TImageList::Image(int index) const {
  // at() raises std::out_of_range for an index outside 0 to Count - 1.
  return images_.at(index);
}

// The cache holds one icon per (imageIndex, selectedIndex) pair, so (2, -1) and (2, 2) are
// separate entries. std::map keeps earlier elements in place when it inserts, so returned
// references stay valid while the list lives.
const QIcon& TImageList::Icon(int imageIndex, int selectedIndex) const {
  const auto key = std::make_pair(imageIndex, selectedIndex);
  auto found = icons_.find(key);
  if (found == icons_.end()) {
    QIcon icon(Image(imageIndex));
    // A negative selected index adds no Selected pixmap, so the normal image shows while selected
    // too.
    if (selectedIndex >= 0) icon.addPixmap(Image(selectedIndex), QIcon::Selected);
    found = icons_.emplace(key, icon).first;
  }
  return found->second;
}
