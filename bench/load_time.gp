# Load time against file size, ours and tinyobjloader, from the data file
# that obj_bench --plot writes. Usage: gnuplot -e "data='IN'; out='OUT.png'" bench/load_time.gp
set terminal pngcairo size 800,520 font "Sans,11"
set output out
set title "Reading a triangle mesh (v//vn) from the page cache, one load per fresh process"
set xlabel "file size (MB)"
set ylabel "load time (s)"
set logscale xy
set xrange [0.7:500]
set format x "%g"
set format y "%g"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key top left
plot data using 1:3 with linespoints lw 2 pt 7 lc rgb "#c0504d" title "tinyobjloader", \
     data using 1:2 with linespoints lw 2 pt 5 lc rgb "#4f81bd" title "ours (loadObj)", \
     data using 1:($1/100) with lines dt 2 lc rgb "#999999" title "100 MB/s", \
     data using 1:($1/400) with lines dt 3 lc rgb "#999999" title "400 MB/s"
