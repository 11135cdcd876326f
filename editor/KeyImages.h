#pragma once

#include <QIcon>
#include <QPixmap>
#include <array>
#include <map>
#include <utility>

// The window's image list: four 16 x 16 images, drawn here.
//   0 closed yellow folder, 1 open yellow folder,
//   2 page with blue digits 0 and 1, 3 page with dark red letters a and b.
class TImageList {
 public:
  static constexpr int Count = 4;
  static constexpr int Size = 16;

  TImageList();

  const QPixmap& Image(int index) const;
  // The icon that shows image `imageIndex`, and `selectedIndex` while its item
  // is selected (-1: the same image). Icons are shared, so items cost nothing.
  const QIcon& Icon(int imageIndex, int selectedIndex = -1) const;

 private:
  std::array<QPixmap, Count> images_;
  mutable std::map<std::pair<int, int>, QIcon> icons_;
};

// One image of the list, drawn with QPainter.
QPixmap DrawKeyImage(int index);
