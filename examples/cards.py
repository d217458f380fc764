"""Card-image helpers for writing RIVNET input decks.

They are those of rivnet-deck (tools/rivdeck/cards.py), shared so that the
example scripts and the tool write every field the same way: right-justified
in its columns, refused when it does not fit.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

from rivdeck.cards import blank, card, ffld, groups, ifld, text, when, write_deck  # noqa: E402,F401
