# pickup
# Under the banner: the pad swells in, one bell leads to the intro.
# Six slow rows (speeds 10 and 11) end on the swarm's first frame.
#
#    | drums      | bass       | melody     | chords
# bar 0: Am, pickup
00 | --- -- FAF | --- -- F0A | --- -- --- | C-3 08 C00
01 | --- -- --- | --- -- --- | --- -- --- | --- -- A10
02 | --- -- --- | --- -- --- | --- -- --- | --- -- A10
03 | --- -- --- | --- -- --- | E-3 0B C14 | --- -- A10
04 | --- -- --- | --- -- --- | --- -- --- | --- -- A10
05 | --- -- --- | --- -- F0B | --- -- --- | --- -- ---
