"""Writes the stubs of kovalt from their template, with the options of the built module.

usage: make_stub.py PACKAGES TEMPLATE OUTPUT   (PACKAGES: the folder that holds the built kovalt)
"""

import importlib
import sys


def parameters(options):
    lines = []
    for name, _, flag, _, help_text, _ in options:
        lines.append("    %s: %s = ...,  # %s" % (name, "Flag" if flag else "Value", help_text))
    return "\n".join(lines)


def main(packages, template, output):
    # Ahead of this script's own folder, which holds the package's sources without the module.
    sys.path.insert(0, packages)
    kovalt = importlib.import_module("kovalt")
    with open(template, encoding="utf-8") as file:
        text = file.read()
    everything = kovalt._OPTIONS
    text = text.replace("@TRAJECTORY_OPTIONS@", parameters(everything))
    text = text.replace("@FIELD_OPTIONS@", parameters(option for option in everything if option[5]))
    with open(output, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
