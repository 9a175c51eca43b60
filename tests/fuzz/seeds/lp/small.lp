Minimize
 x_0 + x_1 + [ 2 x_0 * x_1 ] / 2 - 3
Subject To
c1: x_0 + x_1 <= 1
Binaries
x_0 x_1
End
