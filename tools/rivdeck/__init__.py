"""Reading, writing and explaining RIVNET input decks (standard library only).

    cards    fields of a card: the program's reading rules, right-justified writing
    grammar  the cards of a deck, their columns and names; a deck into a network model
    build    a network model into the card images of a deck
    tomlio   the network model as TOML (and CSV tables), both ways
    explain  every card of a deck with its fields named and decoded
"""
