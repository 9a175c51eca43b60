\ every part of the grammar
Maximize
 obj: 2 x + 3.5e-1 y - z + [ 2 x * y - 3 z ^ 2 ] / 2 + 5
Subject To
 c1: x + y + z <= 2
 c2 : - x + [ 2 x * z ] >= -1
 x - y < 1
 x + y > 0
 c5: x + y + z = 1
 w + x <= 1.5
Bounds
Binaries
 x y z w
Generals
Semi-continuous
End
