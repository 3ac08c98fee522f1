"""Screenshots as the tests compare them: RGB pixels read from PPM (ImageMagick's import on
X11, grim on Wayland), written out as PNG."""

import struct
import zlib

class Image:
    """An RGB screenshot: width, height and 3 bytes a pixel, rows top to bottom."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        # P6 <w> <h> <maxval> <one whitespace> <pixels>; comments are not produced by import.
        fields = []
        pos = 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not blob[pos:pos + 1].isspace():
                pos += 1
            fields.append(blob[start:pos])
        pos += 1
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise AssertionError(f"unexpected screenshot format {fields!r}")
        width, height = int(fields[1]), int(fields[2])
        data = blob[pos:pos + width * height * 3]
        if len(data) != width * height * 3:
            raise AssertionError("screenshot is truncated")
        return cls(width, height, data)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise AssertionError(f"pixel {x},{y} is off the screen")
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def pixels(self, x, y, w, h):
        """All pixels of the rectangle, row by row, as ((x, y), (r, g, b))."""
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                yield (xx, yy), self.pixel(xx, yy)

    def crop(self, x, y, w, h):
        rows = []
        for yy in range(y, y + h):
            i = (yy * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return Image(w, h, b"".join(rows))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.data[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height,
                                                 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            out.write(chunk(b"IEND", b""))


def scaled_difference(small, large, scale):
    """Mean difference per channel between the small image and the large one sampled at the
    centres of the small one's pixels, scaled: how far the large one is from the small one
    enlarged."""
    total = 0
    for y in range(small.height):
        ly = min(int((y + 0.5) * scale), large.height - 1)
        for x in range(small.width):
            lx = min(int((x + 0.5) * scale), large.width - 1)
            total += sum(abs(a - b) for a, b in zip(small.pixel(x, y), large.pixel(lx, ly)))
    return total / (small.width * small.height * 3)
