#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <array>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "theme/mesh.h"

class QWidget;

namespace corvalt::test {
class AppPeer;
}

namespace corvalt::ui {

class ScrollCanvas;

// The mesh backdrop behind the sections and the colours sampled from it:
// glass cards, layout frames and the run button take the backdrop under
// them (found by their tint role). It follows the canvas: a change of the
// visible area re-samples once the change is done; nothing runs while
// nothing changes.
class Backdrop : public QObject {
  Q_OBJECT

 public:
  // The canvas must outlive the backdrop (both belong to the window).
  explicit Backdrop(ScrollCanvas& canvas, QObject* parent = nullptr);

  // Shows the image for the canvas width and the content height, built
  // when neither this size's image is shown nor one of the last few sizes'
  // is kept (forget_image() drops them all).
  void refresh_mesh_background();
  // The next refresh that builds an image builds it on a thread of its own
  // and returns at once; whatever reads the image next (a refresh, a retint,
  // image()) waits for it and shows it.
  void build_next_in_background() { background_next_ = true; }
  // A retheme: the next refresh rebuilds even at the same size.
  void forget_image();

  // The three retint passes (cards, layout frames, run button).
  void retint_glass_cards();
  void retint_blend_frames();
  void retint_bg_only();
  void retint_all();

  // Runs the three passes once and from then on after every change of the
  // visible fraction pair.
  void start_scroll_watch();

  // The backdrop colours behind the widget's four corners (top-left,
  // top-right, bottom-right, bottom-left) for the band from top to bottom;
  // nothing without a backdrop image.
  std::optional<std::array<Rgb, 4>> corner_colors(const QWidget* widget, int top, int bottom) const;
  // The fallback card tint for a place in the visible area (0 top, 1 bottom).
  static Rgb scroll_tint(double fraction);

  const QImage& image() const;
  // How many card passes ran; lets tests see a pass that changes no colour.
  int card_passes() const { return card_passes_; }

 private:
  friend class test::AppPeer;

  // Whether the canvas is laid out, so that the passes can sample.
  bool pass_ready() const;
  // The image for `size` from `colours`; on any one thread at a time.
  QImage build_image(QSize size, const Palette& colours);
  // Waits for an image built in the background and shows it.
  void take_background_image() const;
  void show_image(const QImage& image) const;
  // One check of the visible pair, after the change that asked for it.
  void scroll_watch_tick();

  ScrollCanvas& canvas_;
  MeshBuilder mesh_builder_;
  // Filled in from a background build by whichever reader comes first, hence
  // mutable.
  mutable QImage bg_image_;
  // The images of the last sizes shown, the current one first.
  static constexpr std::size_t KEPT_IMAGES = 3;
  mutable std::vector<QImage> kept_images_;
  bool background_next_ = false;
  // Declared after the builder it uses: it goes first, waiting for the build.
  mutable std::future<QImage> pending_;
  std::optional<QSize> mesh_size_;
  std::optional<std::pair<double, double>> last_scroll_pos_;
  bool watching_ = false;
  bool tick_pending_ = false;
  int card_passes_ = 0;
};

}  // namespace corvalt::ui
