(stats #t)
