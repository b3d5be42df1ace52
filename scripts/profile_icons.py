#!/usr/bin/env python3
# Renders the profile picker's icons into app/res/icons/profiles/: the 18 category icons, the arrow
# of a category row and the 79 profile icons. Every icon is a device silhouette drawn like the
# application's other icons (24 px grid, 2 px round strokes in currentColor); a profile icon adds a
# coloured format badge in its lower right corner. Run it again after changing a line below.
import os
import sys

# Device silhouettes: SVG drawing inside the stroked group.
DEVICES = {
    "clock": '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
    "film": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M7 4v16M17 4v16M3 9h4M3 15h4M17 9h4M17 15h4"/>',
    "note": '<path d="M9 18V5l11-2v13"/><circle cx="6.5" cy="18" r="2.5"/><circle cx="17.5" cy="16" r="2.5"/>',
    "settopbox": '<rect x="3" y="10" width="18" height="7" rx="2"/><path d="M7 20h10M12 3v4M9 5l3 2 3-2"/>',
    "monitor": '<rect x="2" y="4" width="20" height="13" rx="2"/><path d="M8 21h8M12 17v4"/>',
    "hdmonitor": '<rect x="2" y="4" width="20" height="13" rx="2"/><path d="M8 21h8M12 17v4M6 8v5M9 8v5M6 10.5h3M12 8v5h1.5a2.5 2.5 0 0 0 0-5z"/>',
    "ipod": '<rect x="6" y="2" width="12" height="20" rx="3"/><rect x="8.5" y="4.5" width="7" height="5" rx="1"/><circle cx="12" cy="15.5" r="3"/>',
    "tablet": '<rect x="4" y="2" width="16" height="20" rx="2"/><path d="M11 18.5h2"/>',
    "phone": '<rect x="6.5" y="2" width="11" height="20" rx="2.5"/><path d="M11 18.5h2"/>',
    "mobile": '<rect x="6" y="6" width="11" height="16" rx="2"/><path d="M9 6V2"/><rect x="8.5" y="8.5" width="6" height="5" rx="0.5"/><path d="M9 17h1M13 17h1M9 19.5h1M13 19.5h1"/>',
    "bolt": '<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>',
    "pmp": '<rect x="2" y="5" width="20" height="14" rx="3"/><rect x="5" y="8" width="11" height="8" rx="1"/><circle cx="19" cy="12" r="0.5"/>',
    "console": '<rect x="2" y="7" width="20" height="10" rx="2"/><path d="M6 12h6M16 10.5v3"/>',
    "psp": '<rect x="1" y="7" width="22" height="10" rx="5"/><rect x="7" y="9" width="10" height="6" rx="0.5"/><path d="M3.5 12h1.5M19 12h1.5"/>',
    "remote": '<rect x="8" y="2" width="8" height="20" rx="3"/><path d="M12 6v3M10.5 7.5h3"/><circle cx="12" cy="13" r="1"/><path d="M10.5 17.5h3"/>',
    "controller": '<path d="M7 7h10a5 5 0 0 1 4.6 6.9l-1.2 3a2.5 2.5 0 0 1-4.2.6L14.5 16h-5l-1.7 1.5a2.5 2.5 0 0 1-4.2-.6l-1.2-3A5 5 0 0 1 7 7z"/><path d="M8 10v3M6.5 11.5h3M16 11.5h.01"/>',
    "zune": '<rect x="6" y="2" width="12" height="20" rx="2"/><rect x="8.5" y="4.5" width="7" height="7" rx="1"/><rect x="10" y="14.5" width="4" height="4" rx="1"/>',
    "sliders": '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/><circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
    "grid": '<rect x="3" y="3" width="7" height="7" rx="1.5"/><rect x="14" y="3" width="7" height="7" rx="1.5"/><rect x="3" y="14" width="7" height="7" rx="1.5"/><rect x="14" y="14" width="7" height="7" rx="1.5"/>',
    "kindle": '<rect x="5" y="2" width="14" height="20" rx="2"/><path d="M8 6h8M8 9h8M8 12h5"/>',
    "widescreen": '<rect x="1" y="6" width="22" height="12" rx="3"/><rect x="4" y="8.5" width="16" height="7" rx="1"/>',
}

# The categories in the order of their icon index.
CATEGORIES = ["clock", "film", "note", "settopbox", "hdmonitor", "ipod", "tablet", "phone", "mobile", "bolt",
              "pmp", "console", "psp", "remote", "controller", "zune", "sliders", "grid"]

# Badge colours by format family; the text on them is white in both looks.
COLOURS = {
    "mp4": "#2b6fd6", "avi": "#d9721f", "wmv": "#138a7a", "mpg": "#7150c8", "mov": "#56657a",
    "mkv": "#2f8f45", "webm": "#a8501a", "jpg": "#b8453f", "flash": "#cf3030", "audio": "#c23b72", "mobile": "#2f8f45",
}

# Profile icon index: device, badge text, badge colour family.
PROFILES = [
    ("film", "MP4", "mp4"), ("film", "264", "mp4"), ("film", "AVI", "avi"), ("film", "WMV", "wmv"),
    ("film", "M1", "mpg"), ("film", "M2", "mpg"), ("film", "MOV", "mov"), ("film", "MKV", "mkv"),
    ("film", "JPG", "jpg"), ("monitor", "DVD", "mpg"),
    ("note", "M4A", "audio"), ("note", "WMA", "audio"), ("note", "MP3", "audio"), ("note", "WAV", "audio"),
    ("note", "AU", "audio"), ("note", "AMR", "audio"), ("note", "AC3", "audio"), ("note", "OGG", "audio"),
    ("note", "MP2", "audio"), ("note", "AAC", "audio"),
    ("settopbox", "TV", "mp4"), ("hdmonitor", "MP4", "mp4"), ("hdmonitor", "MKV", "mkv"),
    ("hdmonitor", "MOV", "mov"), ("hdmonitor", "WMV", "wmv"), ("hdmonitor", "M2", "mpg"),
    ("ipod", "5G", "mp4"), ("ipod", "CL", "mp4"), ("ipod", "NA", "mp4"), ("phone", "TCH", "mp4"),
    ("tablet", "720", "mp4"), ("tablet", "HD", "mp4"),
    ("phone", "264", "mp4"), ("phone", "720", "mp4"), ("phone", "HD", "mp4"),
    ("mobile", "3GP", "mobile"), ("mobile", "3G2", "mobile"), ("phone", "AND", "mp4"), ("phone", "BB", "mp4"),
    ("mobile", "MP4", "mp4"), ("phone", "WIN", "wmv"),
    ("bolt", "FLV", "flash"), ("bolt", "SWF", "flash"), ("bolt", "264", "flash"),
    ("pmp", "AVI", "avi"), ("pmp", "ZEN", "avi"), ("pmp", "264", "mp4"), ("pmp", "AVI", "avi"),
    ("pmp", "XVD", "avi"), ("pmp", "GEN", "mp4"), ("kindle", "264", "mp4"), ("tablet", "264", "mp4"),
    ("widescreen", "264", "mp4"),
    ("console", "PS3", "mpg"), ("psp", "MP4", "mp4"), ("psp", "264", "mp4"), ("psp", "GO", "mp4"),
    ("remote", "JPG", "jpg"), ("remote", "FLV", "flash"), ("remote", "WU", "mp4"),
    ("controller", "360", "wmv"), ("controller", "ONE", "mp4"),
    ("zune", "264", "mp4"), ("zune", "HD", "mp4"),
    ("sliders", "MP4", "mp4"), ("sliders", "AVI", "avi"), ("sliders", "WMV", "wmv"),
    ("film", "VID", "mov"), ("note", "AUD", "audio"), ("phone", "VID", "mov"), ("tablet", "VID", "mov"),
    ("monitor", "VID", "mov"),
    ("film", "265", "mp4"), ("film", "AV1", "mp4"), ("film", "AV1", "mkv"), ("film", "VP9", "webm"),
    ("film", "264", "mkv"), ("hdmonitor", "265", "mp4"), ("settopbox", "265", "mp4"),
]

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
STROKE = '<g fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">\n'


def category_svg(device):
    return HEAD + STROKE + DEVICES[device] + "\n</g>\n</svg>\n"


def profile_svg(device, badge, family):
    # The device shrinks towards the upper left (strokes stay 2 px wide) to leave the badge room.
    # Three letters take a smaller type so wide ones ("WMV") stay inside the badge.
    width = 19.0 if len(badge) >= 3 else 6 + 4.6 * len(badge)
    size = 6.2 if len(badge) >= 3 else 7.2
    x = 23.5 - width
    return (HEAD + '<g transform="translate(0.5 0.5) scale(0.78)">\n'
            '<g fill="none" stroke="currentColor" stroke-width="2.56" stroke-linecap="round" stroke-linejoin="round">\n'
            + DEVICES[device] + "\n</g>\n</g>\n"
            f'<rect x="{x:.1f}" y="13.5" width="{width:.1f}" height="10" rx="2.5" fill="{COLOURS[family]}"/>\n'
            f'<text x="{x + width / 2:.1f}" y="21" font-family="DejaVu Sans, Verdana, sans-serif" '
            f'font-size="{size}" font-weight="bold" text-anchor="middle" fill="#ffffff">{badge}</text>\n</svg>\n')


ARROW = HEAD + STROKE + '<path d="M8 4l8 8-8 8"/>\n</g>\n</svg>\n'


def main():
    assert len(CATEGORIES) == 18 and len(PROFILES) == 79
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "app", "res", "icons", "profiles")
    os.makedirs(folder, exist_ok=True)
    files = {"arrow.svg": ARROW}
    for index, device in enumerate(CATEGORIES):
        files[f"category-{index:02d}.svg"] = category_svg(device)
    for index, (device, badge, family) in enumerate(PROFILES):
        files[f"profile-{index:02d}.svg"] = profile_svg(device, badge, family)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)
    print(f"{len(files)} icons in {folder}", file=sys.stderr)


if __name__ == "__main__":
    main()
