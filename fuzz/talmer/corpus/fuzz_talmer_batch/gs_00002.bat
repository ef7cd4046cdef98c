gs -q -dNOPAUSE -sDEVICE=pbmraw --permit-file-write=p%%02d.pbm -- p00002$$.ps
