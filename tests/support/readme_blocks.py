# SPDX-License-Identifier: MIT
"""The README's commands as the tests run them: the fenced block after a
line "<!-- readme-command: NAME -->", its indent (as in a list item) taken
off."""

FENCE = "```"


def readme_block(readme_path, name):
    """The block's lines joined by newlines; empty where no block has that
    marker."""
    marker = f"<!-- readme-command: {name} -->"
    found = inside = False
    block = []
    with open(readme_path) as readme:
        for raw_line in readme:
            line = raw_line.rstrip("\n").lstrip(" ")
            if line == marker:
                found = True
            elif found and line.startswith(FENCE):
                if inside:
                    break
                inside = True
            elif inside:
                block.append(line)
    return "\n".join(block).rstrip("\n")
