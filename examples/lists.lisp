; lists.lisp: the usual functions on lists, each a recursion on the rest.
; (= l nil) tells the empty list in both dialects.

(define (len l) (if (= l nil) 0 (+ 1 (len (cdr l)))))
(define (append a b) (if (= a nil) b (cons (car a) (append (cdr a) b))))
(define (reverse l) (revonto l nil))
(define (revonto l acc) (if (= l nil) acc (revonto (cdr l) (cons (car l) acc))))
(define (nth n l) (if (= n 0) (car l) (nth (- n 1) (cdr l))))
(define (last l) (if (= (cdr l) nil) (car l) (last (cdr l))))
(define (member x l) (cond ((= l nil) #f) ((= x (car l)) #t) (#t (member x (cdr l)))))
(define (range a b) (if (< b a) nil (cons a (range (+ a 1) b))))

(define l (quote (a b c d e)))
(len l)
(append l (quote (f g)))
(reverse l)
(nth 2 l)
(last l)
(member (quote c) l)
(member (quote z) l)
(range 1 10)
(reverse (range 1 10))

; Lists nest: a list of lists joined into one.
(define (concatall ls) (if (= ls nil) nil (append (car ls) (concatall (cdr ls)))))
(concatall (quote ((1 2) (3) () (4 5 6))))
