#!/usr/bin/python3
# imagegen: draws the game's particle textures, item icons and the loading picture into a data
# tree (repo/particles, repo/images/icons, repo/images/loading.png). Deterministic: every pattern
# comes from fixed formulas and a seeded generator. Runs on Debian's python3 with python3-pil.
#
#   make_images.py REPO_DIR
import math
import os
import random
import sys

from PIL import Image, ImageDraw


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def byte(v):
    return int(round(clamp(v) * 255))


def save(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, format="PNG", optimize=False)


def sphere_normal_map(size, bumps=None):
    """A hemisphere's normals in a disc, flat (0, 0, 1) outside; optional bump function."""
    img = Image.new("RGB", (size, size))
    px = img.load()
    for j in range(size):
        for i in range(size):
            x = (i + 0.5) / size * 2 - 1
            y = 1 - (j + 0.5) / size * 2
            r2 = x * x + y * y
            if r2 < 1:
                nx, ny, nz = x, y, math.sqrt(1 - r2)
            else:
                nx, ny, nz = 0.0, 0.0, 1.0
            if bumps:
                bx, by = bumps(i, j)
                nx, ny = nx + bx, ny + by
                l = math.sqrt(nx * nx + ny * ny + nz * nz)
                nx, ny, nz = nx / l, ny / l, nz / l
            px[i, j] = (byte(0.5 + 0.5 * nx), byte(0.5 + 0.5 * ny), byte(0.5 + 0.5 * nz))
    return img


def shaded(size, shade):
    """An RGBA square coloured by shade(x, y, r) at each pixel's centre: x and y from -1 to 1 from
    the top left, r the distance from the middle; shade gives red, green, blue and alpha."""
    img = Image.new("RGBA", (size, size))
    px = img.load()
    for j in range(size):
        for i in range(size):
            x = (i + 0.5) / size * 2 - 1
            y = (j + 0.5) / size * 2 - 1
            r = math.sqrt(x * x + y * y)
            px[i, j] = tuple(byte(v) for v in shade(x, y, r))
    return img


def bubble_diffuse(size):
    """A soap-thin bubble, stored premultiplied: clear in the middle, a bright rim."""
    def shade(x, y, r):
        edge = clamp((1 - r) * size / 2)  # anti-aliased outline
        a = (0.12 + 0.7 * r ** 6) * edge
        return (0.85 * a, 0.93 * a, 1.0 * a, a)
    return shaded(size, shade)


def bubble_specular(size):
    """A highlight up and to the left, a weaker one opposite."""
    def shade(x, y, r):
        h = math.exp(-((x + 0.35) ** 2 + (y + 0.4) ** 2) / 0.03) + 0.35 * math.exp(-((x - 0.45) ** 2 + (y - 0.4) ** 2) / 0.02)
        v = clamp(h) * clamp((1 - r) * size / 2)
        return (v, v, v, v)
    return shaded(size, shade)


def food_diffuse(size, rng):
    """A ragged flake in warm colours with green and red flecks; alpha is its outline."""
    img = Image.new("RGBA", (size * 4, size * 4), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    pts = []
    n = 11
    for k in range(n):
        a = 2 * math.pi * k / n
        r = size * 4 * (0.3 + 0.17 * rng.random())
        pts.append((size * 2 + r * math.cos(a), size * 2 + r * 0.8 * math.sin(a)))
    d.polygon(pts, fill=(214, 128, 52, 255))
    for _ in range(40):
        x = size * 2 + (rng.random() - 0.5) * size * 2.2
        y = size * 2 + (rng.random() - 0.5) * size * 1.7
        r = size * 4 * (0.015 + 0.03 * rng.random())
        col = rng.choice([(180, 50, 40, 255), (90, 140, 50, 255), (236, 180, 80, 255)])
        d.ellipse((x - r, y - r, x + r, y + r), fill=col)
    # Keep the flecks inside the outline.
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).polygon(pts, fill=255)
    img.putalpha(mask)
    return img.resize((size, size), Image.LANCZOS)


def food_normal(size, rng):
    heights = [[rng.random() for _ in range(size // 4 + 2)] for _ in range(size // 4 + 2)]

    def height(i, j):
        x, y = i / 4.0, j / 4.0
        i0, j0 = int(x), int(y)
        tx, ty = x - i0, y - j0
        a = heights[j0][i0] * (1 - tx) + heights[j0][i0 + 1] * tx
        b = heights[j0 + 1][i0] * (1 - tx) + heights[j0 + 1][i0 + 1] * tx
        return a * (1 - ty) + b * ty

    def bumps(i, j):
        hx = height(min(i + 1, size - 1), j) - height(max(i - 1, 0), j)
        hy = height(i, min(j + 1, size - 1)) - height(i, max(j - 1, 0))
        return (-hx * 1.5, hy * 1.5)

    img = Image.new("RGB", (size, size))
    px = img.load()
    for j in range(size):
        for i in range(size):
            bx, by = bumps(i, j)
            l = math.sqrt(bx * bx + by * by + 1)
            px[i, j] = (byte(0.5 + 0.5 * bx / l), byte(0.5 + 0.5 * by / l), byte(0.5 + 0.5 / l))
    return img


def egg_diffuse(size):
    """A translucent amber egg with a darker yolk and a dot of an eye."""
    def shade(x, y, r):
        edge = clamp((0.95 - r) * size / 2)
        yolk = clamp((0.5 - math.sqrt((x + 0.1) ** 2 + (y - 0.1) ** 2)) * 8)
        eye = clamp((0.09 - math.sqrt((x - 0.2) ** 2 + (y + 0.15) ** 2)) * size / 2)
        c = [0.98 - 0.2 * yolk, 0.85 - 0.3 * yolk, 0.45 - 0.25 * yolk]
        c = [v * (1 - eye) + 0.05 * eye for v in c]
        a = (0.55 + 0.35 * yolk + 0.1 * eye) * edge
        return (c[0], c[1], c[2], a)
    return shaded(size, shade)


def icon_food(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 256.0
    d.rounded_rectangle((70 * s, 60 * s, 186 * s, 220 * s), radius=14 * s, fill=(40, 120, 190, 255), outline=(20, 60, 110, 255), width=int(4 * s))
    d.rectangle((64 * s, 40 * s, 192 * s, 70 * s), fill=(230, 230, 235, 255), outline=(120, 120, 130, 255), width=int(3 * s))
    d.rectangle((84 * s, 110 * s, 172 * s, 170 * s), fill=(250, 245, 225, 255))
    rng = random.Random(7)
    for _ in range(18):
        x, y = (90 + rng.random() * 76) * s, (116 + rng.random() * 48) * s
        r = (4 + rng.random() * 5) * s
        d.ellipse((x - r, y - r * 0.7, x + r, y + r * 0.7), fill=rng.choice([(214, 128, 52, 255), (180, 50, 40, 255), (90, 140, 50, 255)]))
    return img


def icon_conditioner(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 256.0
    d.rounded_rectangle((72 * s, 80 * s, 184 * s, 226 * s), radius=22 * s, fill=(90, 170, 110, 255), outline=(40, 90, 55, 255), width=int(4 * s))
    d.rectangle((108 * s, 44 * s, 148 * s, 82 * s), fill=(240, 240, 240, 255), outline=(110, 110, 110, 255), width=int(3 * s))
    d.rectangle((100 * s, 30 * s, 156 * s, 48 * s), fill=(200, 60, 50, 255))
    # A drop on the label.
    d.ellipse((104 * s, 140 * s, 152 * s, 188 * s), fill=(230, 245, 255, 255))
    d.polygon([(106 * s, 158 * s), (128 * s, 112 * s), (150 * s, 158 * s)], fill=(230, 245, 255, 255))
    return img


def icon_water(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 256.0
    d.rounded_rectangle((60 * s, 70 * s, 196 * s, 228 * s), radius=16 * s, fill=(200, 225, 245, 200), outline=(90, 130, 170, 255), width=int(4 * s))
    d.rectangle((64 * s, 120 * s, 192 * s, 224 * s), fill=(60, 140, 220, 230))
    d.rectangle((108 * s, 40 * s, 148 * s, 72 * s), fill=(60, 90, 160, 255))
    for k in range(3):
        x = (92 + 36 * k) * s
        d.arc((x - 10 * s, 140 * s, x + 10 * s, 160 * s), 200, 340, fill=(230, 245, 255, 255), width=int(4 * s))
    return img


def icon_tank(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 256.0
    d.rectangle((28 * s, 70 * s, 228 * s, 200 * s), fill=(80, 160, 210, 170), outline=(40, 70, 90, 255), width=int(5 * s))
    d.rectangle((31 * s, 70 * s, 225 * s, 90 * s), fill=(200, 230, 245, 120))
    d.rectangle((31 * s, 180 * s, 225 * s, 197 * s), fill=(190, 170, 120, 255))
    d.rectangle((20 * s, 56 * s, 236 * s, 70 * s), fill=(50, 50, 55, 255))
    d.polygon([(150 * s, 130 * s), (175 * s, 118 * s), (175 * s, 142 * s)], fill=(240, 130, 40, 255))
    d.ellipse((100 * s, 118 * s, 156 * s, 142 * s), fill=(240, 130, 40, 255))
    for k in range(4):
        x = (60 + 10 * k) * s
        d.line((x, 180 * s, x + 6 * s, 120 * s), fill=(70, 140, 60, 255), width=int(6 * s))
    return img


def loading(size):
    """Eight dots on a ring, fading round: the picture shown until a thumbnail is ready."""
    img = Image.new("RGBA", (size * 2, size * 2), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = size
    for k in range(8):
        a = 2 * math.pi * k / 8 - math.pi / 2
        x, y = c + 0.62 * size * math.cos(a), c + 0.62 * size * math.sin(a)
        r = size * 0.13
        v = 90 + 20 * k
        d.ellipse((x - r, y - r, x + r, y + r), fill=(v, v, v + 20, 120 + 16 * k))
    return img.resize((size, size), Image.LANCZOS)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_images.py REPO_DIR\n")
        return 2
    repo = sys.argv[1]
    p = os.path.join(repo, "particles")
    rng = random.Random(1234)
    save(bubble_diffuse(64), os.path.join(p, "bubble_d.png"))
    save(bubble_specular(64), os.path.join(p, "bubble_s.png"))
    save(sphere_normal_map(64), os.path.join(p, "bubble_n.png"))
    save(food_diffuse(64, rng), os.path.join(p, "food_d.png"))
    save(food_normal(64, rng), os.path.join(p, "food_n.png"))
    save(egg_diffuse(64), os.path.join(p, "egg_d.png"))
    save(sphere_normal_map(64), os.path.join(p, "egg_n.png"))
    icons = os.path.join(repo, "images", "icons")
    save(icon_food(256), os.path.join(icons, "food-flakes.png"))
    save(icon_conditioner(256), os.path.join(icons, "conditioner-minerals.png"))
    save(icon_water(256), os.path.join(icons, "water-fresh.png"))
    save(icon_tank(256), os.path.join(icons, "tank-60.png"))
    save(loading(256), os.path.join(repo, "images", "loading.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
