REM Page: 1
REM tmp$$.ps
echo %%!PS > tmp$$.ps
echo 10 40 moveto 100 40 lineto stroke %% 100%% >> tmp$$.ps
echo showpage >> tmp$$.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r72 -sOutputFile=page1.pbm -g200x100 tmp$$.ps

REM Page: 2
REM fig1.ps 
echo /x 1 def > tmp$.ps
echo (fig1.ps) run >> tmp$.ps
echo showpage >> tmp$.ps
gs -q -dNOPAUSE -sDEVICE=pbmraw -sOutputFile=p%%%%02d.pbm -g300x200 tmp$.ps

REM Page: 2
REM fig1.ps 1 
echo /x 2 def > tmp$.ps
echo (fig1.ps) run >> tmp$.ps
echo showpage >> tmp$.ps
gs -q -dNOPAUSE -sDEVICE=pbmraw -sOutputFile=p%%%%02d.pbm -g300x200 tmp$.ps

