# Load time against file size, one line per reader, from the data file that
# obj_bench --plot writes (a header of quoted reader names, then MB and one
# time per reader). Usage:
#   gnuplot -e "data='IN'; readers=N; out='OUT.png'" bench/load_time.gp
set terminal pngcairo noenhanced size 800,520 font "Sans,11"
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
array colours[6] = ["#4f81bd", "#c0504d", "#9bbb59", "#8064a2", "#f79646", "#4bacc6"]
plot for [i=1:readers] data using 1:(column(i + 1)) with linespoints lw (i == 1 ? 3 : 2) pt 7 \
       lc rgb colours[(i - 1) % 6 + 1] title columnheader(i + 1), \
     data using 1:($1/100) with lines dt 2 lc rgb "#999999" title "100 MB/s", \
     data using 1:($1/400) with lines dt 3 lc rgb "#999999" title "400 MB/s"
