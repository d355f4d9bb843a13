; sorting.lisp: three ways to sort a list of numbers.

(define (append a b) (if (= a nil) b (cons (car a) (append (cdr a) b))))
(define nums (quote (31 4 15 9 26 5 35 8 97 93 2 3 84 62 64)))

; Insertion sort: insert each element into the sorted rest.
(define (insert x l) (cond ((= l nil) (cons x nil)) ((< x (car l)) (cons x l)) (#t (cons (car l) (insert x (cdr l))))))
(define (isort l) (if (= l nil) nil (insert (car l) (isort (cdr l)))))
(isort nums)

; Quicksort: the elements below the first, the first, the others.
(define (below p l) (cond ((= l nil) nil) ((< (car l) p) (cons (car l) (below p (cdr l)))) (#t (below p (cdr l)))))
(define (notbelow p l) (cond ((= l nil) nil) ((< (car l) p) (notbelow p (cdr l))) (#t (cons (car l) (notbelow p (cdr l))))))
(define (qsort l) (if (= l nil) nil (append (qsort (below (car l) (cdr l))) (cons (car l) (qsort (notbelow (car l) (cdr l)))))))
(qsort nums)

; Merge sort: split into two halves, sort each, merge them.
(define (odds l) (if (= l nil) nil (cons (car l) (evens (cdr l)))))
(define (evens l) (if (= l nil) nil (odds (cdr l))))
(define (merge a b) (cond ((= a nil) b) ((= b nil) a) ((< (car b) (car a)) (cons (car b) (merge a (cdr b)))) (#t (cons (car a) (merge (cdr a) b)))))
(define (msort l) (cond ((= l nil) nil) ((= (cdr l) nil) l) (#t (merge (msort (odds l)) (msort (evens l))))))
(msort nums)

; Sorting in another order takes a comparison as an argument.
(define (insertby less x l) (cond ((= l nil) (cons x nil)) ((less x (car l)) (cons x l)) (#t (cons (car l) (insertby less x (cdr l))))))
(define (sortby less l) (if (= l nil) nil (insertby less (car l) (sortby less (cdr l)))))
(sortby (lambda (a b) (< b a)) nums)
