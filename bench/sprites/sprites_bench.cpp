// Sprite benchmark: 1000 moving 32 x 32 transparent sprites, half of them
// scaled to 150 %, at 640 x 480 x 16 with background saving on, through the
// engine's frame passes (put back the screen, save it, draw). The same
// sprite blits are then done by SDL2's software renderer into a 640 x 480
// 16-bit surface in the same run: per frame one background copy under each
// sprite and one keyed (scaled for half) sprite copy. SDL does no background
// saving, so its side does less work per frame than the engine's.
//
// Usage: sprites_bench [frames]   (default 600)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSprites = 1000, kSize = 32, kWidth = 640, kHeight = 480;

struct Mover {
    int x, y, dx, dy;
    bool scaled;
};

std::vector<Mover> movers() {
    std::vector<Mover> m;
    std::srand(7);
    for (int i = 0; i < kSprites; ++i)
        m.push_back({std::rand() % (kWidth - 48), std::rand() % (kHeight - 48), std::rand() % 7 - 3,
                     std::rand() % 7 - 3, i % 2 == 1});
    return m;
}

void step(Mover& m) {
    m.x += m.dx;
    m.y += m.dy;
    if (m.x < -16 || m.x > kWidth - 16) m.dx = -m.dx;
    if (m.y < -16 || m.y > kHeight - 16) m.dy = -m.dy;
}

// The sprite picture: a filled circle in two colours on black (transparent).
uint16_t spritePixel(int x, int y) {
    const int cx = x - 16, cy = y - 16;
    if (cx * cx + cy * cy > 15 * 15) return 0;
    return x < 16 ? 0xF800 : 0x07E0;
}

double engineFps(int frames) {
    display::configure(true, false);  // full screen: page flip, two buffers
    core::resetForRun();
    platform::Surface* back = display::backBuffer();
    if (!back) return 0;
    platform::fill(*back, back->bounds(), 0x001F);  // a blue background the passes must keep
    const int32_t image = display::takeImageEntry();
    display::sizeImageSurface(display::imageEntry(image), kSize, kSize);
    display::ImageEntry& e = display::imageEntry(image);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) e.surface->setPixel(x, y, spritePixel(x, y));
    e.valid = 1;
    std::vector<Mover> m = movers();
    std::vector<int32_t> items;
    for (const Mover& mv : m) {
        const int32_t i = display::takeItem();
        display::DisplayItem& it = display::item(i);
        it.exists = it.visible = it.transparent = it.backSave = 1;
        it.imageEntry = image;
        it.scaleX = it.scaleY = mv.scaled ? 1.5f : 1.0f;
        items.push_back(i);
    }
    display::setPointerShown(false);
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        for (size_t k = 0; k < m.size(); ++k) {
            step(m[k]);
            display::item(items[k]).x = m[k].x;
            display::item(items[k]).y = m[k].y;
        }
        display::restoreBackgrounds();
        display::countDownDeletions();
        display::saveBackgrounds();
        display::drawSprites();
        display::present();  // headless: the flip, no window upload
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return frames / seconds;
}

double sdlFps(int frames) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Surface* background = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 16, SDL_PIXELFORMAT_RGB565);
    if (!target || !background || !picture) return 0;
    SDL_FillRect(background, nullptr, 0x001F);
    SDL_LockSurface(picture);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(picture->pixels) + y * picture->pitch)[x] =
                spritePixel(x, y);
    SDL_UnlockSurface(picture);
    SDL_SetColorKey(picture, SDL_TRUE, 0);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    if (!renderer) return 0;
    SDL_Texture* back = SDL_CreateTextureFromSurface(renderer, background);
    SDL_Texture* sprite = SDL_CreateTextureFromSurface(renderer, picture);
    SDL_RenderCopy(renderer, back, nullptr, nullptr);
    std::vector<Mover> m = movers();
    std::vector<SDL_Rect> last(m.size());
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        for (size_t k = 0; k < m.size(); ++k) SDL_RenderCopy(renderer, back, &last[k], &last[k]);
        for (size_t k = 0; k < m.size(); ++k) {
            step(m[k]);
            const int s = m[k].scaled ? kSize * 3 / 2 : kSize;
            last[k] = {m[k].x, m[k].y, s, s};
            SDL_RenderCopy(renderer, sprite, nullptr, &last[k]);
        }
        SDL_RenderPresent(renderer);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SDL_DestroyTexture(sprite);
    SDL_DestroyTexture(back);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(picture);
    SDL_FreeSurface(background);
    SDL_FreeSurface(target);
    return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    const double ours = engineFps(frames);
    const double sdl = sdlFps(frames);
    std::printf("sprites: %d x 32x32 keyed (half at 150%%), 640x480x16, %d frames\n", kSprites, frames);
    std::printf("engine (restore + save + draw): %8.1f fps\n", ours);
    std::printf("SDL2 software renderer (restore + draw): %8.1f fps\n", sdl);
    std::printf("ratio engine / SDL: %.2f\n", sdl > 0 ? ours / sdl : 0.0);
    return ours > 0 && sdl > 0 ? 0 : 1;
}
