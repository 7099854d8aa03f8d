#!/usr/bin/python3
"""Draws the launcher's pictures: the 512 x 512 window icon, the 160 x 160 logo (RGBA PNG), the
1920 x 1048 backdrop (lossy WebP, one VP8 chunk) and the Windows program's icon file (the window
icon from 16 to 256 pixels). Run it by hand when the artwork changes and commit
what it writes to assets/images/; the build only embeds those files.

Needs python3-numpy, python3-pil and cwebp (Debian: webp). The output is the same on every run.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "images")


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def hexrgb(h):
    h = h.lstrip("#")
    return np.array([int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], dtype=np.float64)


def ramp(stops, t):
    """Piecewise linear colour ramp; stops are (position, '#rrggbb')."""
    pos = np.array([p for p, _ in stops])
    cols = np.stack([hexrgb(c) for _, c in stops])
    out = np.empty(t.shape + (3,))
    for ch in range(3):
        out[..., ch] = np.interp(t, pos, cols[:, ch])
    return out


def over(dst, colour, alpha):
    """Paints colour (3-vector or image) with coverage alpha over dst."""
    a = alpha[..., None]
    return dst * (1.0 - a) + np.asarray(colour) * a


def ridge(xs, width, base, waves):
    y = np.full_like(xs, base, dtype=np.float64)
    for amp, period, phase in waves:
        y += amp * np.sin(2.0 * np.pi * xs / (width * period) + phase)
    return y


def night_scene(w, h, rng, stars=True, moon=(0.7, 0.24, 0.052), detail=1.0):
    """A clear night sky over rolling hills, in linear-ish RGB floats 0..1."""
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    v = ys / h
    img = ramp([(0.0, "#0d1838"), (0.32, "#1c3475"), (0.58, "#3b63b8"), (0.72, "#7f9ce0"),
                (0.8, "#c3b5e6"), (1.0, "#c3b5e6")], v)
    # A soft glow around the moon and a faint band of the galaxy across the sky.
    mx, my, mr = moon[0] * w, moon[1] * h, moon[2] * min(w, h) * 1.9
    d = np.hypot(xs - mx, ys - my)
    img = over(img, hexrgb("#dfe8ff"), 0.55 * np.exp(-(d / (mr * 3.2)) ** 2))
    img = over(img, hexrgb("#9fb6f0"), 0.25 * np.exp(-(d / (mr * 9.0)) ** 2))
    band = np.exp(-(((ys - (0.15 * h + 0.32 * xs * h / w)) / (0.09 * h)) ** 2))
    img = over(img, hexrgb("#b7c6f5"), 0.10 * band * (1.0 - v))

    if stars:
        count = int(w * h / 900 * detail)
        sx = rng.uniform(0, w, count)
        sy = (rng.uniform(0, 1, count) ** 1.6) * h * 0.72
        sb = rng.uniform(0.25, 1.0, count) ** 2.2
        sr = rng.uniform(0.55, 1.35, count)
        glow = np.zeros((h, w))
        for x, y, b, r in zip(sx, sy, sb, sr):
            x0, x1 = max(0, int(x) - 4), min(w, int(x) + 5)
            y0, y1 = max(0, int(y) - 4), min(h, int(y) + 5)
            gy, gx = np.mgrid[y0:y1, x0:x1]
            glow[y0:y1, x0:x1] += b * np.exp(-((gx + 0.5 - x) ** 2 + (gy + 0.5 - y) ** 2) / (2 * (r * 0.6) ** 2))
        img = over(img, hexrgb("#ffffff"), np.clip(glow, 0, 1) * (1.0 - smoothstep(0.55, 0.78, v)))

    # The moon: a bright disc with a slightly warmer rim.
    disc = 1.0 - smoothstep(mr - 1.2, mr + 0.6, d)
    moon_col = over(np.broadcast_to(hexrgb("#fbfcff"), img.shape), hexrgb("#e5e9f7"),
                    smoothstep(mr * 0.3, mr, d))
    img = img * (1.0 - disc[..., None]) + moon_col * disc[..., None]

    # Hills from far to near: lighter and hazier far away, deep blue near.
    layers = [
        (0.70, "#4a62a8", "#2f4584", [(0.030, 0.61, 0.3), (0.018, 0.23, 1.9), (0.006, 0.07, 0.4)]),
        (0.77, "#2f4888", "#223567", [(0.040, 0.83, 2.2), (0.015, 0.31, 0.7), (0.005, 0.09, 2.9)]),
        (0.85, "#1d2f62", "#15224a", [(0.045, 1.10, 4.1), (0.020, 0.37, 2.6), (0.006, 0.11, 1.2)]),
        (0.93, "#111c40", "#0b132e", [(0.050, 1.45, 0.9), (0.022, 0.45, 3.3), (0.007, 0.13, 5.0)]),
    ]
    for i, (base, top_col, bottom_col, waves) in enumerate(layers):
        edge = ridge(xs[0], w, base * h, [(a * h, p, ph) for a, p, ph in waves])
        cover = smoothstep(-0.8, 0.8, ys - edge[None, :])
        depth = np.clip((ys - edge[None, :]) / (h * 0.25), 0, 1)
        col = ramp([(0.0, top_col), (1.0, bottom_col)], depth)
        img = img * (1.0 - cover[..., None]) + col * cover[..., None]
        if i < len(layers) - 1:
            mist = np.exp(-(((ys - edge[None, :] - 0.035 * h) / (0.03 * h)) ** 2)) * cover
            img = over(img, hexrgb("#9fb3ea"), 0.16 * mist)
    return img


def to8(img, rng):
    dither = rng.uniform(-0.5, 0.5, img.shape[:2] + (1,)) / 255.0
    return np.clip(np.round((img + dither) * 255.0), 0, 255).astype(np.uint8)


def rounded_square_mask(size, radius):
    ys, xs = np.mgrid[0:size, 0:size].astype(np.float64) + 0.5
    cx = np.clip(xs, radius, size - radius)
    cy = np.clip(ys, radius, size - radius)
    d = np.hypot(xs - cx, ys - cy)
    return 1.0 - smoothstep(radius - 1.0, radius + 1.0, d)


def emblem(size, shape, seed):
    """The launcher's mark: a crescent moon over two hills inside a rounded tile or a disc."""
    ss = 4
    n = size * ss
    rng = np.random.default_rng(seed)
    ys, xs = np.mgrid[0:n, 0:n].astype(np.float64) + 0.5
    u, v = xs / n, ys / n
    img = ramp([(0.0, "#2f7bf6"), (0.55, "#2a4fb8"), (1.0, "#16204f")], np.clip(0.55 * v + 0.45 * u, 0, 1))
    glow = np.exp(-((np.hypot(u - 0.64, v - 0.3)) / 0.28) ** 2)
    img = over(img, hexrgb("#9cc3ff"), 0.45 * glow)
    # Stars.
    for _ in range(14):
        sx, sy = rng.uniform(0.12, 0.9), rng.uniform(0.1, 0.52)
        r = rng.uniform(0.006, 0.012)
        img = over(img, hexrgb("#ffffff"), 0.9 * (1.0 - smoothstep(r * 0.5, r, np.hypot(u - sx, v - sy))))
    # Crescent: a disc minus an offset disc.
    d1 = np.hypot(u - 0.6, v - 0.33)
    d2 = np.hypot(u - 0.67, v - 0.28)
    aa = 1.5 / n
    crescent = (1.0 - smoothstep(0.17 - aa, 0.17 + aa, d1)) * smoothstep(0.15 - aa, 0.15 + aa, d2)
    img = over(img, hexrgb("#ffffff"), crescent)
    # Two hills.
    far = 0.7 + 0.07 * np.sin(2 * np.pi * (u * 0.9 + 0.15)) + 0.02 * np.sin(2 * np.pi * u * 2.7)
    near = 0.8 + 0.08 * np.sin(2 * np.pi * (u * 0.75 + 0.62)) + 0.015 * np.sin(2 * np.pi * u * 3.1 + 1)
    img = over(img, hexrgb("#1b2d6e"), smoothstep(-aa, aa, v - far))
    img = over(img, hexrgb("#0d1538"), smoothstep(-aa, aa, v - near))
    if shape == "tile":
        mask = rounded_square_mask(n, n * 0.22)
    else:
        mask = 1.0 - smoothstep(0.5 - aa, 0.5 + aa, np.hypot(u - 0.5, v - 0.5))
        ring = np.abs(np.hypot(u - 0.5, v - 0.5) - 0.485)
        img = over(img, hexrgb("#ffffff"), 0.22 * (1.0 - smoothstep(0.008 - aa, 0.008 + aa, ring)))
    rgba = np.concatenate([img * mask[..., None], mask[..., None]], axis=2)
    # Average each ss x ss block (premultiplied), then un-premultiply.
    rgba = rgba.reshape(size, ss, size, ss, 4).mean(axis=(1, 3))
    alpha = rgba[..., 3:4]
    colour = np.where(alpha > 0, rgba[..., :3] / np.maximum(alpha, 1e-6), 0)
    out = np.concatenate([colour, alpha], axis=2)
    return Image.fromarray(np.clip(np.round(out * 255), 0, 255).astype(np.uint8), "RGBA")


def write_backdrop(path):
    rng = np.random.default_rng(20240917)
    img = to8(night_scene(1920, 1048, rng), rng)
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "backdrop.png")
        Image.fromarray(img, "RGB").save(png)
        subprocess.run(["cwebp", "-quiet", "-q", "86", "-m", "6", "-metadata", "none", png, "-o", path],
                       check=True)
    with open(path, "rb") as f:
        head = f.read(16)
    if head[0:4] != b"RIFF" or head[8:16] != b"WEBPVP8 ":
        sys.exit("cwebp did not write a simple lossy WebP")


# The sizes Explorer and the taskbar pick from, at 100 % to 200 % scale.
ICO_SIZES = [(16, 16), (20, 20), (24, 24), (32, 32), (40, 40), (48, 48), (64, 64), (256, 256)]


def main():
    os.makedirs(OUT, exist_ok=True)
    icon = emblem(512, "tile", 7)
    icon.save(os.path.join(OUT, "icon.png"), optimize=True)
    icon.save(os.path.join(OUT, "icon.ico"), format="ICO", sizes=ICO_SIZES)
    emblem(160, "disc", 11).save(os.path.join(OUT, "logo.png"), optimize=True)
    write_backdrop(os.path.join(OUT, "backdrop.webp"))
    for name in ("icon.png", "logo.png", "backdrop.webp", "icon.ico"):
        path = os.path.join(OUT, name)
        print(f"{name}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
